#include "project_settings.h"

namespace {
// The folder name the engine's build gives its assets.
constexpr wchar_t kAssetFolderName[] = L"assets";
} // namespace

ProjectSettings::ProjectSettings(const std::wstring &data_folder)
    : asset_folder_(data_folder + L"\\" + kAssetFolderName),
      icu_data_file_(data_folder + L"\\icudtl.dat"),
      app_library_(data_folder + L"\\app.so")
{
}
