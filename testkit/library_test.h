// The fixture of every test that needs the library running.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vyx/vyx.h>

#include "testkit/files.h"

namespace vyx::testkit {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

/// Starts the library with its first settings before each test and shuts it down afterwards.
class LibraryTest : public testing::Test {
 protected:
  LibraryTest();
  ~LibraryTest() override;

  TempDir dir;
};

/// The codes on the error stack, oldest first. Clears the stack.
std::vector<int> takeErrors();

/// The texts on the error stack, oldest first. Clears the stack.
std::string takeErrorText();

/// Frees a text that the library handed out and returns its copy.
std::string takeText(char *text);

/// What an action writes to a standard stream.
std::string stdoutOf(const std::function<void()> &action);
std::string stderrOf(const std::function<void()> &action);

}  // namespace vyx::testkit
