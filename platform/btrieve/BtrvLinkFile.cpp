#include "platform/btrieve/BtrvLinkFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/btrieve/btrcall.h"
#include "platform/win32/FullTransfer.h"
#include "platform/win32/RegularFile.h"
#include "platform/win32/SystemCalls.h"

namespace {

constexpr std::string_view kMarker = "vormak-link";
constexpr std::string_view kVersionLine = "vormak-link 1";
constexpr std::string_view kServerPrefix = "server=";
constexpr std::string_view kTablePrefix = "table=";

// The libpq keywords a link may give: where the server is, who connects, how the link is
// secured and kept alive. Passwords, password files, session options and replication are not
// among them.
constexpr std::string_view kAllowedKeywords[] = {
    "host",
    "hostaddr",
    "port",
    "dbname",
    "user",
    "service",
    "application_name",
    "fallback_application_name",
    "connect_timeout",
    "keepalives",
    "keepalives_idle",
    "keepalives_interval",
    "keepalives_count",
    "tcp_user_timeout",
    "target_session_attrs",
    "sslmode",
    "sslcompression",
    "sslcert",
    "sslkey",
    "sslrootcert",
    "sslcrl",
    "sslcrldir",
    "sslsni",
    "ssl_min_protocol_version",
    "ssl_max_protocol_version",
    "requirepeer",
    "gssencmode",
    "krbsrvname",
    "gsslib",
    "channel_binding",
};

bool IsAllowedKeyword(std::string_view keyword) {
  return std::find(std::begin(kAllowedKeywords), std::end(kAllowedKeywords), keyword) != std::end(kAllowedKeywords);
}

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

bool IsServiceNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}

// The lines of a file: each must end with LF or CRLF but the last, which may end the file.
// False when a line holds a CR anywhere but before its LF, or a NUL.
bool SplitLines(std::string_view text, std::vector<std::string_view>& lines) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find('\r') != std::string_view::npos || line.find('\0') != std::string_view::npos) return false;
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return true;
}

// One value of libpq's key=value syntax, from `text` at `at`: single-quoted (backslash escapes
// a quote or a backslash) or bare up to the next space (backslash escapes the next character).
bool ParseValue(std::string_view text, std::size_t& at, std::string& value) {
  value.clear();
  const bool quoted = at < text.size() && text[at] == '\'';
  if (quoted) ++at;
  while (at < text.size()) {
    const char c = text[at];
    if (quoted ? c == '\'' : IsSpace(c)) break;
    if (c == '\\') {
      if (++at == text.size()) return false;
    }
    value.push_back(text[at++]);
  }
  if (!quoted) return !value.empty();
  if (at == text.size()) return false;  // no closing quote
  ++at;
  return true;
}

// The server line's value: key=value pairs, or one bare service name.
bool ParseServer(std::string_view text, std::vector<std::pair<std::string, std::string>>& pairs) {
  pairs.clear();
  if (text.find('=') == std::string_view::npos) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), IsServiceNameChar)) return false;
    pairs.emplace_back("service", std::string(text));
    return true;
  }
  std::size_t at = 0;
  for (;;) {
    while (at < text.size() && IsSpace(text[at])) ++at;
    if (at == text.size()) break;
    const std::size_t start = at;
    while (at < text.size() && text[at] != '=' && !IsSpace(text[at])) ++at;
    const std::string keyword(text.substr(start, at - start));
    while (at < text.size() && IsSpace(text[at])) ++at;
    if (at == text.size() || text[at] != '=') return false;
    ++at;
    while (at < text.size() && IsSpace(text[at])) ++at;
    std::string value;
    if (!ParseValue(text, at, value)) return false;
    if (at < text.size() && !IsSpace(text[at])) return false;  // 'a'b: a quote glued to more
    if (!IsAllowedKeyword(keyword)) return false;
    for (const auto& pair : pairs) {
      if (pair.first == keyword) return false;
    }
    pairs.emplace_back(keyword, std::move(value));
  }
  return !pairs.empty();
}

}  // namespace

bool BtrvLinkFile::StartsLikeLink(const unsigned char* bytes, std::size_t size) {
  return bytes && size >= kMarker.size() && std::memcmp(bytes, kMarker.data(), kMarker.size()) == 0;
}

bool BtrvLinkFile::IsValidTableName(const std::string& name) {
  if (name.empty() || name.size() > kMaxTableName) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

int BtrvLinkFile::Parse(const unsigned char* bytes, std::size_t size, BtrvLink& link) {
  link = BtrvLink();
  if (!bytes || size > kMaxSize) return BTRV_STATUS_NOT_A_DATA_FILE;
  std::vector<std::string_view> lines;
  if (!SplitLines(std::string_view(reinterpret_cast<const char*>(bytes), size), lines) || lines.size() != 3 ||
      lines[0] != kVersionLine || !lines[1].starts_with(kServerPrefix) || !lines[2].starts_with(kTablePrefix))
    return BTRV_STATUS_NOT_A_DATA_FILE;
  BtrvLink parsed;
  parsed.table = std::string(lines[2].substr(kTablePrefix.size()));
  if (!IsValidTableName(parsed.table) || !ParseServer(lines[1].substr(kServerPrefix.size()), parsed.server))
    return BTRV_STATUS_NOT_A_DATA_FILE;
  link = std::move(parsed);
  return BTRV_STATUS_SUCCESS;
}

int BtrvLinkFile::Examine(const std::string& path, bool& isLink, BtrvLink& link, BtrvFileIdentity* identity) {
  isLink = false;
  link = BtrvLink();
  struct stat status;
  const int descriptor = OpenRegularFile(path.c_str(), O_RDONLY, 0, status);
  if (descriptor < 0) return BTRV_STATUS_SUCCESS;
  // One byte more than a link file may hold tells a file that is too long to be one.
  unsigned char content[kMaxSize + 1];
  std::size_t size = 0;
  const bool read = ReadFully(descriptor, content, sizeof content, size);
  SystemCalls::Close(descriptor);
  if (!read) return BTRV_STATUS_IO_ERROR;
  if (!StartsLikeLink(content, size)) return BTRV_STATUS_SUCCESS;
  if (int status = Parse(content, size, link)) return status;
  isLink = true;
  if (identity) *identity = {status.st_dev, status.st_ino};
  return BTRV_STATUS_SUCCESS;
}
