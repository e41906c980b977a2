#pragma once

#include <string>
#include <vector>

// What the host tells the engine about the app: the engine's assets, the ICU data and the app
// library, all below one data folder, and the arguments for the app's entry point.
class ProjectSettings {
public:
    explicit ProjectSettings(const std::wstring &data_folder);

    const std::wstring &asset_folder() const { return asset_folder_; }
    const std::wstring &icu_data_file() const { return icu_data_file_; }
    const std::wstring &app_library() const { return app_library_; }
    // Empty: the app library's default entry point.
    const std::string &entry_point() const { return entry_point_; }
    const std::vector<std::string> &entrypoint_arguments() const { return entrypoint_arguments_; }
    void set_entrypoint_arguments(std::vector<std::string> arguments) { entrypoint_arguments_ = std::move(arguments); }

private:
    std::wstring asset_folder_;
    std::wstring icu_data_file_;
    std::wstring app_library_;
    std::string entry_point_;
    std::vector<std::string> entrypoint_arguments_;
};
