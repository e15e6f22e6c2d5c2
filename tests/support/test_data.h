// Where the tests find their data files.
#pragma once

#include <string>

namespace rrtest {

// The folder tests/data of the source tree (RR_TEST_DATA overrides it).
std::string DataDir();
// DataDir() + "/" + name.
std::string DataPath(const std::string& name);
// A fresh empty folder for one test's files, removed when the process ends.
std::string TempDir();

}  // namespace rrtest
