// A program for tests that launch programs: a /bin/sh script that writes how it was
// started, its program path and then each argument on a line of its own, into the file
// named by the environment variable QUORVANE_TEST_RECORD. The file appears whole, so a
// test that sees it may read it.
#pragma once

#include <chrono>
#include <string>

constexpr char kRecordVariable[] = "QUORVANE_TEST_RECORD";

std::string ArgumentRecorderScript();

// The record at path once it is there; "" when it has not appeared within the limit.
std::string WaitForRecord(const std::string& path, std::chrono::milliseconds limit = std::chrono::seconds(10));
