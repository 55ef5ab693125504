// Reading what a test's programs and stores wrote.
#pragma once

#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <string>

namespace quorbit::test_support {

// A file's whole content; empty when it cannot be read. A read that fails part way (a
// /proc file whose process ends while it is read gives "No such process") is a file that
// cannot be read, not an exception out of the test.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  try {
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  } catch (const std::ios_base::failure&) {
    return {};
  }
}

}  // namespace quorbit::test_support
