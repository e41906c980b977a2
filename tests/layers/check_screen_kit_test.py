#!/usr/bin/env python3
"""Shows that check_screen_kit.py catches each pattern and passes the kit's own forms."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
import check_screen_kit  # noqa: E402

# (pattern, file, text that does it, the same done through the base or kit)
CASES = [
    ("hand-counted-ticket", "app/screens/x/a_screen.cpp",
     "const quint64 ticket = ++m_requestNumber;", "const quint64 ticket = m_loads.next();"),
    ("hand-counted-ticket", "app/screens/x/a_screen.cpp",
     "const int token = ++m_slideToken;", "++m_rowsVersion;"),
    ("own-retry", "app/screens/x/a_screen.cpp",
     'auto *retry = new QPushButton(QStringLiteral("Retry"));', "m_base->setLoader(load);"),
    ("own-loading-placeholder", "app/screens/x/a_screen.cpp",
     "column->addWidget(new LoadingSkeleton(SkeletonLayout::list, 5));",
     "m_base->setSkeleton(SkeletonLayout::list, 5);"),
    ("busy-flag", "app/screens/x/a_screen.h",
     "bool m_loadInFlight = false;", "bool m_providerView;"),
    ("busy-flag", "app/screens/x/a_screen.h",
     "bool m_saving = false;", "BusyAction *m_saving;"),
    ("colour-literal-in-style-sheet", "app/widgets/a_view.cpp",
     'setStyleSheet(QStringLiteral("QLabel { color: #E0E0E0; }"));',
     'setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(ThemeStyle::css(theme.scheme.onSurface)));'),
    ("colour-literal-in-style-sheet", "app/screens/x/a_screen.cpp",
     'handle->setStyleSheet(QStringLiteral("background: rgba(127,127,127,120);"));',
     'handle->setStyleSheet(QStringLiteral("background: transparent;"));'),
    ("own-picture-decoding", "app/services/x/a_service.cpp",
     "const QImage image = QImage::fromData(bytes);", "const QImage image = co_await decode(bytes);"),
    ("own-iso-date-reading", "app/utils/a_text.cpp",
     "QDateTime::fromString(value,\n        Qt::ISODate)", "readIsoTime(value)"),
]


def tree(files):
    root = tempfile.TemporaryDirectory()
    for path, text in files.items():
        full = os.path.join(root.name, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text + "\n")
    return root


class CheckScreenKitTest(unittest.TestCase):
    def test_each_pattern_is_caught_and_the_kits_form_passes(self):
        for name, path, offending, clean in CASES:
            with self.subTest(pattern=name, text=offending):
                with tree({path: offending}) as root:
                    found = check_screen_kit.offenders(root)
                    self.assertEqual(found[name], {path})
                    self.assertEqual([n for n, files in found.items() if files], [name])
                with tree({path: clean}) as root:
                    found = check_screen_kit.offenders(root)
                    self.assertEqual({n: f for n, f in found.items() if f}, {})

    def test_outside_its_folders_and_in_its_home_a_pattern_is_allowed(self):
        files = {
            # A screen's own rule: not one for a service.
            "app/services/x/loader.cpp": 'const auto t = ++m_requestNumber; QString s = "Retry";',
            # The one reader and the one decoder.
            "app/utils/iso_time.cpp": "QDateTime::fromString(text, Qt::ISODate);",
            "app/widgets/picture_decoder.cpp": "QImageReader reader(&buffer);",
        }
        with tree(files) as root:
            found = check_screen_kit.offenders(root)
            self.assertEqual({n: f for n, f in found.items() if f}, {})


if __name__ == "__main__":
    unittest.main()
