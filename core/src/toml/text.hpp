#pragma once

#include <string>
#include <string_view>

#include <toml++/toml.h>

// How single values are spelt in TOML text; shared by the emitter and the reader's error texts.
namespace plumewise::core::toml::text {

/// A basic string with TOML escapes: "a \"b\"\n".
std::string quote(std::string_view text);
/// ASCII letters, digits, '-' and '_': the bytes of a key written without quotes.
bool is_bare_key_char(char c);
/// A key as written: bare when made only of ASCII letters, digits, '-' and '_', else quoted.
std::string key(std::string_view key);

/// The shortest text that reads back as the same number, always with a decimal point ("1.0",
/// "1.5e+20"); "inf", "-inf" and "nan" for the special values.
std::string floating(double number);
/// 1979-05-27
std::string date(const ::toml::date& date);
/// 07:32:00, with the fraction of a second when there is one (07:32:00.25).
std::string time(const ::toml::time& time);
/// Date, "T", time, then "Z" or the offset (+01:30) when there is one.
std::string date_time(const ::toml::date_time& date_time);

}  // namespace plumewise::core::toml::text
