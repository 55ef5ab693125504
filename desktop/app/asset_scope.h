// Which local files a page may load by address: the clipboard history's image folders,
// in the current or the earlier product's data folder (development variants included):
//
//   <data home>/quorbit*/ClipboardHistory/{Images,Thumbnails,AppIcons}/**
//
// A requested path is decoded by the caller, then checked here: it must be absolute and
// hold no ".." step; it is resolved to its real path (symbolic links followed) and only
// that real path is compared with the allowed folders, so a link inside a folder cannot
// lead out of it. The database files in ClipboardHistory itself are outside the scope.
#pragma once

#include <filesystem>
#include <string_view>

namespace quorbit::desktop::app {

struct AssetCheck {
  int status = 403;                 // 200 allowed, 403 refused, 404 no such file
  std::filesystem::path real_path;  // the file to serve when allowed
};

// data_home: the folder that holds the per-application data folders ($XDG_DATA_HOME).
AssetCheck check_asset(const std::filesystem::path& data_home, std::string_view requested);

}  // namespace quorbit::desktop::app
