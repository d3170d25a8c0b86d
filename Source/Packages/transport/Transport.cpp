/*
 * Judges a response's status and headers and reports them to the listener. HandleResponse passes
 * on the status first, then ends a failing status or a partial answer for the wrong range with
 * OnComplete and false; otherwise it hands over the headers of interest and returns true, leaving
 * OnComplete to its caller. The remaining functions keep no state: they escape URLs, find line
 * breaks, choose redirect protocols and work out how much of a body precedes the range.
 */
#include "Packages/transport/Transport.h"

#include <limits>

#include "Packages/transport/TransportPrivate.h"
#include "System/String/String.h"

namespace Transport {

namespace {

constexpr i32 kFirstSuccess = 200;
constexpr i32 kLastSuccess = 299;
constexpr char kHttpsScheme[] = "https:";
constexpr char kSecureProtocols[] = "https";
constexpr char kByteRangeUnit[] = "bytes ";

// Gets every HTTP status outside 200 to 299, so 304 ends a request here as well; codes without a
// case, such as 500, become the general failure.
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

// Decimal digits, at least one, that fit 64 bits; the text is moved past them.
bool ReadNumber(const char** text, i64* value) {
  const char* p = *text;
  if (*p < '0' || *p > '9') return false;
  constexpr i64 kLimit = std::numeric_limits<i64>::max();
  i64 number = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const i64 digit = *p - '0';
    // Tested before multiplying, because signed overflow is undefined: after 922337203685477580 a
    // 7 still fits, while an 8 is refused and the caller's text stays where it was.
    if (number > (kLimit - digit) / 10) return false;
    number = number * 10 + digit;
  }
  *text = p;
  *value = number;
  return true;
}

// Moves the text past the character, when it stands there.
bool Skip(const char** text, char c) {
  if (**text != c) return false;
  ++*text;
  return true;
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
  // A part other than the one asked for would be taken for it.
  if (!AnswersRange(response, callback->GetRange())) {
    callback->OnComplete(kDownloadFailed);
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

// Refuses nothing: text without digits gives 0, whatever follows the digits is ignored, and a
// value too large is held at the 64-bit limit of its sign.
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

// The percent sign is not among the characters kept, so a URL already escaped is escaped again:
// %20 becomes %2520.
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

// An https URL keeps its redirects on https; null and other URLs get the general list.
const char* RedirectProtocols(const char* url) {
  const u32 schemeLength = sizeof kHttpsScheme - 1;
  return url != nullptr && String::EqualNI(url, kHttpsScheme, schemeLength) ? kSecureProtocols : kProtocols;
}

bool ParseContentRange(const char* text, ContentRange* out) {
  const u32 unitLength = sizeof kByteRangeUnit - 1;
  if (text == nullptr || !String::EqualNI(text, kByteRangeUnit, unitLength)) return false;
  text += unitLength;
  ContentRange range{0, 0, -1};
  if (!ReadNumber(&text, &range.first) || !Skip(&text, '-') || !ReadNumber(&text, &range.last) || !Skip(&text, '/'))
    return false;
  // A star leaves the total at -1, which stands for unknown.
  if (!Skip(&text, '*') && !ReadNumber(&text, &range.total)) return false;
  // The last byte is inclusive, so 0-99/100 passes and 0-100/100 does not.
  if (*text != '\0' || range.last < range.first || (range.total != -1 && range.last >= range.total)) return false;
  *out = range;
  return true;
}

bool AnswersRange(const Response& response, DownloadRange range) {
  if (!HasRange(range) || response.status != kPartialContent) return true;
  for (const auto& [name, value] : response.headers) {
    if (!String::EqualI(name.c_str(), "Content-Range")) continue;
    ContentRange answered;
    if (!ParseContentRange(value.c_str(), &answered) || answered.first != range.first) return false;
    return answered.last == range.last || (answered.last < range.last && answered.total == answered.last + 1);
  }
  return false;
}

// A server that ignores the range sends the body from its start: with 100-199 asked for, 100 bytes
// come before the range.
i64 BytesBeforeRange(const Response& response, DownloadRange range) {
  return HasRange(range) && response.status != kPartialContent && range.first > 0 ? range.first : 0;
}

}  // namespace Transport
