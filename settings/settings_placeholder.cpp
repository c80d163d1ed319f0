// Keeps the settings library non-empty until its first topic lands.
namespace kelv::settings {
int settings_library_version() { return 1; }
}  // namespace kelv::settings
