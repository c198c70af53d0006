// The tests' private folder is the tools' one.
#pragma once
#include "tools/temp_dir.h"

namespace teldo::test {

using teldo::TempDir;

}  // namespace teldo::test
