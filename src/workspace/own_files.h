#pragma once
// The files the program keeps at the top of its application data folder, for whoever else writes
// there (the page's key-value stores) to stay clear of.

#include <string_view>

namespace trevalune {

// settings.json and workspaces.json, their temporary, backup and kept-aside forms, "settings"
// (a store of that name would share the temporary files of settings.json), and the instance's
// lock and socket.
bool is_own_data_file_name(std::string_view name);

}  // namespace trevalune
