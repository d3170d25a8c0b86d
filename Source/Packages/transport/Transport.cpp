#include "Packages/transport/Transport.h"

#include <limits>

#include "Packages/transport/TransportPrivate.h"
#include "System/String/String.h"

namespace Transport {

namespace {

constexpr i32 kFirstSuccess = 200;
constexpr i32 kLastSuccess = 299;

u32 FailureStatus(i32 status) {
  switch (status) {
    case 400: return kDownloadBadRequest;
    case 304: return kDownloadNotModified;
    case 403: return kDownloadForbidden;
    case 404: return kDownloadNotFound;
    default: return kDownloadFailed;
  }
}

// The characters that a URL may hold as they are: its reserved and unreserved ones,
// the fragment mark and the brackets of an IPv6 host.
bool IsUrlCharacter(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return String::FindChar("-_.!~*'();/?:@&=+$,#[]", static_cast<char>(c), String::kNoLimit) != nullptr && c != 0;
}

}  // namespace

bool HandleResponse(const Response& response, DownloadCallback* callback) {
  if (response.status == DownloadCallback::kNotHttp) {
    callback->OnStatusCode(DownloadCallback::kNotHttp);
    callback->OnComplete(kDownloadFailed);
    return false;
  }
  callback->OnStatusCode(response.status);
  if (response.status < kFirstSuccess || response.status > kLastSuccess) {
    callback->OnComplete(FailureStatus(response.status));
    return false;
  }
  callback->OnSuccessStatus();
  for (const auto& [name, value] : response.headers) {
    if (String::EqualI(name.c_str(), "Last-Modified"))
      callback->OnLastModified(value.c_str());
    else if (String::EqualI(name.c_str(), "Content-Length"))
      callback->OnContentLength(ParseContentLength(value.c_str()));
  }
  return true;
}

i64 ParseContentLength(const char* text) {
  if (text == nullptr) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  constexpr i64 kLimit = std::numeric_limits<i64>::max();
  i64 value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    const i64 digit = *text - '0';
    if (value > (kLimit - digit) / 10) return negative ? std::numeric_limits<i64>::min() : kLimit;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

std::string EscapeUrl(const char* url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p != '\0'; ++p) {
    if (IsUrlCharacter(*p)) {
      escaped += static_cast<char>(*p);
    } else {
      escaped += '%';
      escaped += kHex[*p >> 4];
      escaped += kHex[*p & 0xF];
    }
  }
  return escaped;
}

bool HasLineBreak(const char* value) {
  return value != nullptr &&
         (String::FindChar(value, '\r', String::kNoLimit) != nullptr || String::FindChar(value, '\n', String::kNoLimit) != nullptr);
}

}  // namespace Transport
