// Writes the reference tonal-spot schemes (contrast 0) for every catalogue seed, both brightnesses.
// Run once outside the repository (0.4.0 does not load under Node: its modules import
// extension-less paths):
//   mkdir /tmp/mcu && cd /tmp/mcu && npm install @material/material-color-utilities@0.3.0
//   node <repo>/tests/engine/theme/generate_tonal_spot_reference.mjs > <repo>/tests/engine/theme/tonal_spot_reference.json
import { Hct, SchemeTonalSpot } from '@material/material-color-utilities';

const seeds = [
  '4F3E94', 'B6A5F1', '4C1D95', '0EA5E9', 'EA580C', '0F3460', '8B5CF6', 'E91E63', '001A00', '2D3748',
  '27272A', '2563EB', '3F3F46', '007C91', '15803D', 'B91C1C', '7C3AED', '4C6F91', '7A4E2D', '047857',
  '4A5568', '3B82F6', '0891B2', 'DC2626', 'D97706', 'EC4899', 'F59E0B', '7C2D12', '38BDF8', '2DD4BF',
  '475569', '22C55E', '10B981', '92400E', '268BD2', '64748B', '059669', 'FBBF24', '374151', 'EF4444',
];
const roles = [
  'primary', 'onPrimary', 'primaryContainer', 'onPrimaryContainer', 'inversePrimary',
  'secondary', 'onSecondary', 'secondaryContainer', 'onSecondaryContainer',
  'tertiary', 'onTertiary', 'tertiaryContainer', 'onTertiaryContainer',
  'error', 'onError', 'errorContainer', 'onErrorContainer',
  'surface', 'onSurface', 'surfaceVariant', 'onSurfaceVariant', 'surfaceDim', 'surfaceBright',
  'surfaceContainerLowest', 'surfaceContainerLow', 'surfaceContainer', 'surfaceContainerHigh',
  'surfaceContainerHighest', 'outline', 'outlineVariant', 'inverseSurface', 'inverseOnSurface',
  'shadow', 'scrim', 'surfaceTint',
];
const hex = (argb) => (argb >>> 0).toString(16).toUpperCase().padStart(8, '0');
const out = {};
for (const seed of [...new Set(seeds)].sort()) {
  const hct = Hct.fromInt(0xff000000 | parseInt(seed, 16));
  out[seed] = {};
  for (const [name, dark] of [['light', false], ['dark', true]]) {
    const scheme = new SchemeTonalSpot(hct, dark, 0.0);
    out[seed][name] = Object.fromEntries(roles.map((r) => [r, hex(scheme[r])]));
  }
}
process.stdout.write(JSON.stringify(out, null, 1) + '\n');
