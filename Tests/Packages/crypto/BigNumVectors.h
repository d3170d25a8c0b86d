// Reading the committed big-number vectors (Tools/make-bignum-vectors.py) and
// moving numbers between BigNum and little-endian hex, for the tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Packages/crypto/BigNum.h"

namespace bignum_test {

inline std::string FixturePath(const char* name) { return std::string(QUORVANE_FIXTURES) + "/keys/" + name; }

inline std::vector<u8> HexBytes(const std::string& hex) {
  std::vector<u8> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<u8>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

inline std::string ReadHexFile(const char* name) {
  std::ifstream in(FixturePath(name));
  std::string hex;
  in >> hex;
  return hex;
}

// The little-endian hex of a value without its most significant zero bytes; "00" for zero,
// the form the vectors use.
inline std::string Hex(const BigNum* number) {
  std::vector<u8> bytes(4096);
  u32 written = 0;
  BigNum::ToBytes(number, bytes.data(), static_cast<u32>(bytes.size()), &written);
  if (written == 0) return "00";
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (u32 i = 0; i < written; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
  return hex;
}

class Number {
 public:
  Number() { BigNum::Create(&number_); }
  explicit Number(const std::string& hex) : Number() { Set(hex); }
  ~Number() { BigNum::Destroy(number_); }
  Number(const Number&) = delete;
  Number& operator=(const Number&) = delete;

  void Set(const std::string& hex) {
    std::vector<u8> bytes = HexBytes(hex);
    BigNum::FromBytes(number_, bytes.data(), static_cast<u32>(bytes.size()));
  }
  BigNum* get() const { return number_; }
  operator BigNum*() const { return number_; }
  std::string hex() const { return Hex(number_); }

 private:
  BigNum* number_ = nullptr;
};

struct Vector {
  int line;
  std::vector<std::string> fields;  // operands, then results
};

// Every vector of one operation; fails the test when the file has none.
inline std::vector<Vector> LoadVectors(const std::string& op) {
  std::ifstream in(FixturePath("bignum-vectors.txt"));
  EXPECT_TRUE(in.good()) << "cannot read " << FixturePath("bignum-vectors.txt");
  std::vector<Vector> vectors;
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    std::istringstream words(text);
    std::string word;
    words >> word;
    if (word != op) continue;
    Vector vector{line, {}};
    while (words >> word) vector.fields.push_back(word);
    vectors.push_back(vector);
  }
  EXPECT_FALSE(vectors.empty()) << "no vectors for " << op;
  return vectors;
}

}  // namespace bignum_test
