/*
 * Converts the texts that XML readers and writers handle: ISO times to track seconds, blanks to
 * single spaces, and characters between UTF-8, UTF-16, Latin-1 and XML escapes. The functions keep
 * no state between calls. Those that take char pointers expect a terminating zero and rely on it
 * to stop, also in the middle of a UTF-8 sequence, while the string_view ones go by length.
 * DecodeUtf8 is the common step of Utf8ToWide and Utf8BomToLatin1, which both skip a stray
 * continuation byte and end at a bad sequence.
 */
#include "track_files/xml_text.h"

#include <cstring>

namespace kx {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one or more digits (at most 9, so the value fits); false when none.
bool ReadNumber(std::string_view s, std::size_t& i, std::int64_t& value) {
  const std::size_t start = i;
  value = 0;
  while (i < s.size() && IsDigit(s[i])) {
    // A tenth digit makes the number fail instead of being left for the caller. i has moved by
    // then, so the caller has to give up on the text.
    if (i - start >= 9) return false;
    value = value * 10 + (s[i] - '0');
    ++i;
  }
  return i > start;
}

bool ReadTwoDigits(std::string_view s, std::size_t& i, std::int64_t& value) {
  if (i + 2 > s.size() || !IsDigit(s[i]) || !IsDigit(s[i + 1])) return false;
  value = (s[i] - '0') * 10 + (s[i + 1] - '0');
  i += 2;
  return true;
}

// Days from 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // January and February count as months 10 and 11 of the previous year, which puts the leap day
  // at the end of a year and keeps the month lengths regular.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 years, and 719468 those from 0000-03-01 to 1970-01-01. For
  // 1989-12-31 era is 4 and doe 142384, so the result is 584388 + 142384 - 719468 = 7304.
  return era * 146097 + doe - 719468;
}

// Decodes one UTF-8 sequence at s[i]. Returns the code point, -1 for a lone
// continuation byte (skipped), -2 to end (bad continuation, beyond U+FFFF,
// or the text ends inside the sequence).
long DecodeUtf8(const unsigned char* s, std::size_t& i) {
  const unsigned c = s[i];
  if (c < 0x80) {
    ++i;
    return static_cast<long>(c);
  }
  if ((c & 0xC0) == 0x80) {
    ++i;
    return -1;
  }
  int extra;
  unsigned long cp;
  if ((c & 0xE0) == 0xC0) {
    extra = 1;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2;
    cp = c & 0x0F;
  } else {
    return -2;
  }
  for (int k = 1; k <= extra; ++k) {
    const unsigned cc = s[i + static_cast<std::size_t>(k)];
    // The terminating zero is no continuation byte either, so a sequence cut off by the end of the
    // text stops here and nothing beyond the zero is read.
    if ((cc & 0xC0) != 0x80) return -2;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
    cp = (cp << 6) | (cc & 0x3F);
  }
  i += static_cast<std::size_t>(extra) + 1;
  return static_cast<long>(cp);
}

}  // namespace

std::optional<IsoTime> ParseIsoTime(std::string_view s) {
  std::size_t i = 0;
  std::int64_t year, month, day, hour, minute, second;
  auto expect = [&](char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  };
  if (!ReadNumber(s, i, year) || !expect('-') || !ReadNumber(s, i, month) || !expect('-') ||
      !ReadNumber(s, i, day) || !expect('T') || !ReadNumber(s, i, hour) || !expect(':') ||
      !ReadNumber(s, i, minute) || !expect(':') || !ReadNumber(s, i, second)) {
    return std::nullopt;
  }
  // 1989 is let through for its last day only; the test on t below refuses the rest of that year.
  // Second 60 allows for a leap second and counts as second 0 of the next minute.
  if (year < 1989 || year > 2099 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
      minute > 59 || second > 60) {
    return std::nullopt;
  }
  std::int64_t extra = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    const std::size_t start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    if (i == start) return std::nullopt;
    // The first fraction digit alone decides the rounding: .49 adds nothing, .5 adds a second,
    // which may carry into the next minute or day.
    if (s[start] >= '5') extra = 1;
  }
  std::int64_t offset = 0;
  int utc = 0;
  if (i < s.size()) {
    const char c = s[i++];
    if (c == 'Z') {
      utc = 1;
    } else if (c == '+' || c == '-') {
      std::int64_t h = 0, m = 0, sec = 0;
      if (!ReadTwoDigits(s, i, h)) return std::nullopt;
      if (i < s.size()) {
        // The result is ignored on purpose, as the colon is optional. A colon with no digits after
        // it still fails in ReadTwoDigits.
        expect(':');
        if (!ReadTwoDigits(s, i, m)) return std::nullopt;
        if (i < s.size()) {
          expect(':');
          if (!ReadTwoDigits(s, i, sec)) return std::nullopt;
        }
      }
      offset = h * 3600 + m * 60 + sec;
      if (c == '-') offset = -offset;
      utc = 1;
    } else {
      return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
  }
  const std::int64_t days = DaysFromCivil(year, month, day) - DaysFromCivil(1989, 12, 31);
  // The offset is subtracted because local time with '+' is ahead of UTC: 10:00:00+02:00 is
  // 08:00:00. Without a suffix the offset is 0 and the time is taken as written.
  const std::int64_t t = days * 86400 + hour * 3600 + minute * 60 + second + extra - offset;
  if (t < 0 || t > 0xFFFFFFFFLL) return std::nullopt;
  return IsoTime{static_cast<TrackTime>(t), utc};
}

std::size_t NormalizeBlanks(char* text) {
  char* out = text;
  bool pendingBlank = false;
  for (const char* p = text; *p; ++p) {
    if (IsBlank(*p)) {
      // A blank is only noted, and only once something has been written, so leading blanks vanish.
      // Trailing ones are noted but never written. " a \t b " becomes "a b".
      pendingBlank = out != text;
      continue;
    }
    // At least one blank has been read for the one written, so out cannot overtake p.
    if (pendingBlank) *out++ = ' ';
    pendingBlank = false;
    *out++ = *p;
  }
  *out = '\0';
  return static_cast<std::size_t>(out - text);
}

void NormalizeBlanks(std::string& text) {
  // The in-place form stops at a zero byte; a std::string may hold one.
  std::string out;
  out.reserve(text.size());
  bool pendingBlank = false;
  for (char c : text) {
    if (IsBlank(c)) {
      pendingBlank = !out.empty();
      continue;
    }
    if (pendingBlank) out += ' ';
    pendingBlank = false;
    out += c;
  }
  text.swap(out);
}

std::size_t Utf8ToWide(const char* source, char16_t* destination, std::size_t room) {
  if (room == 0) return 0;
  const auto* s = reinterpret_cast<const unsigned char*>(source);
  std::size_t i = 0, n = 0;
  // One unit is held back for the terminator.
  while (s[i] && n + 1 < room) {
    const long cp = DecodeUtf8(s, i);
    if (cp == -1) continue;
    if (cp < 0) break;
    destination[n++] = static_cast<char16_t>(cp);
  }
  destination[n] = 0;
  return n;
}

std::size_t WideToUtf8(const char16_t* source, char* destination, std::size_t room) {
  if (room == 0) return 0;
  std::size_t n = 0;
  for (const char16_t* p = source; *p; ++p) {
    const unsigned cp = *p;
    const std::size_t len = cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
    // Tested for the whole character before its first byte is written, so the output never ends in
    // a partial sequence.
    if (n + len + 1 > room) break;
    if (len == 1) {
      destination[n++] = static_cast<char>(cp);
    } else if (len == 2) {
      destination[n++] = static_cast<char>(0xC0 | (cp >> 6));
      destination[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      destination[n++] = static_cast<char>(0xE0 | (cp >> 12));
      destination[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      destination[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  destination[n] = '\0';
  return n;
}

void Utf8BomToLatin1(char* text) {
  auto* s = reinterpret_cast<unsigned char*>(text);
  // The tests run in order and stop at the first mismatch, so a text shorter than three bytes is
  // not read past its zero.
  if (s[0] != 0xEF || s[1] != 0xBB || s[2] != 0xBF) return;
  std::size_t i = 3, n = 0;
  // The output never runs ahead of the input: every character shrinks or keeps
  // its size.
  while (s[i]) {
    const long cp = DecodeUtf8(s, i);
    if (cp == -1) continue;
    if (cp < 0) break;
    s[n++] = static_cast<unsigned char>(cp > 0xFF ? '?' : cp);
  }
  // The mark is gone from the result, and after a bad sequence the text ends with what was
  // converted so far.
  s[n] = 0;
}


std::string Latin1OrUtf8ToUtf8(std::string_view text) {
  // The choice is made for the whole text: a single invalid byte makes every byte count as
  // Latin-1.
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() * 2);
  // Each Latin-1 byte is its own code point, so 0xE9 becomes C3 A9. The cast stops it from turning
  // negative, and two bytes at most explain the reserve above.
  for (char c : text) AppendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

std::size_t Utf8Length(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string_view Utf8Prefix(std::string_view text, std::size_t max) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // The cut falls on the first byte of the next character, so the last one kept has all its
      // continuation bytes. The result points into text and must not outlive it.
      if (chars == max) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

void AppendXmlEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      // Existing entities are not recognised: "&lt;" turns into "&amp;lt;". Escaping a text twice
      // therefore changes it.
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
}

std::string XmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendXmlEscaped(out, text);
  return out;
}

std::string XmlUnescaped(std::string_view text) {
  static constexpr struct {
    std::string_view name;
    char c;
  } kNamed[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
  std::string out;
  out.reserve(text.size());
  // What has been resolved is not looked at again, so "&amp;lt;" gives "&lt;" and not '<'.
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    const std::string_view rest = text.substr(i + 1);
    bool done = false;
    for (const auto& e : kNamed) {
      if (rest.substr(0, e.name.size()) == e.name) {
        out += e.c;
        i += 1 + e.name.size();
        done = true;
        break;
      }
    }
    if (done) continue;
    if (!rest.empty() && rest[0] == '#') {
      std::size_t k = 1;
      const bool hex = k < rest.size() && (rest[k] == 'x' || rest[k] == 'X');
      if (hex) ++k;
      unsigned long cp = 0;
      const std::size_t digitsStart = k;
      // Eight digits fit 32 bits even in hex, so cp cannot overflow. With a ninth digit the ';'
      // test below fails and the reference stays as text.
      while (k < rest.size() && k - digitsStart < 8) {
        const char c = rest[k];
        int v;
        if (IsDigit(c)) {
          v = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
          v = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
          v = c - 'A' + 10;
        } else {
          break;
        }
        cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(v);
        ++k;
      }
      if (k > digitsStart && k < rest.size() && rest[k] == ';' && cp > 0 && cp <= 0x10FFFF &&
          !(cp >= 0xD800 && cp <= 0xDFFF)) {
        AppendUtf8(out, cp);
        // Skips the '&', the k characters from '#' to the last digit, and the ';'. For "&#233;" k
        // is 4, so i moves by 6.
        i += 1 + k + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

void BlankXmlControls(std::string& text) {
  for (char& c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    // The comparison uses the unsigned value, since UTF-8 bytes from 0x80 up could be negative as
    // char and would be blanked too.
    if (u < 0x20 && c != '\t' && c != '\r' && c != '\n') c = ' ';
  }
}

}  // namespace kx
