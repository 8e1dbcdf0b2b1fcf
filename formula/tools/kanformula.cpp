// kanformula: evaluates the formulas of a text file the way the plug-in does
// (where-clause rewrite, "pi" defined, plug-in settings, wide text) and prints
// each one with its value or its error.
//
//   kanformula [--english] FILE
//
// FILE is UTF-8, one formula a line; blank lines and lines starting with "#"
// are skipped. Exit status: 0 when the file was read (whatever the formulas
// gave), 1 when it could not be read, 2 for a wrong command line.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "formula/interpret.h"

namespace {

// UTF-8 to wide characters; a malformed sequence becomes U+FFFD, which the
// interpreter then reports as an unknown character.
std::wstring decode_utf8(const std::string& text) {
  std::wstring wide;
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || (extra > 0 && i + static_cast<std::size_t>(extra) >= text.size())) {
      wide += L'\uFFFD';
      ++i;
      continue;
    }
    char32_t code = extra == 0 ? c : c & (0x3F >> extra);
    bool valid = true;
    for (int k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid) {
      wide += L'\uFFFD';
      ++i;
      continue;
    }
    wide += static_cast<wchar_t>(code);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return wide;
}

void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string wide_to_utf8(const std::wstring& wide) {
  std::string out;
  for (wchar_t c : wide) append_utf8(out, static_cast<char32_t>(c));
  return out;
}

std::string cp1250_to_utf8(const std::string& text) {
  std::string out;
  for (char c : text) append_utf8(out, static_cast<char32_t>(formula::cp1250_to_wide(c)));
  return out;
}

bool skipped(const std::string& line) {
  std::size_t first = line.find_first_not_of(" \t");
  return first == std::string::npos || line[0] == '#';
}

void print_result(const std::wstring& evaluated, bool ok, double value,
                  const VL_interp_error& error, interp_language language) {
  if (ok) {
    std::cout << "  = " << formula::print_fixed(value) << '\n';
    return;
  }
  bool polish = language == interp_language::polish;
  std::cout << "  " << (polish ? "błąd " : "error ") << error.code << ": "
            << interp_error_message(error.code, language);
  if (!error.text.empty()) std::cout << " \"" << cp1250_to_utf8(error.text) << '"';
  std::cout << (polish ? ", pozycja " : ", position ") << error.position << '\n';
  std::cout << "    " << wide_to_utf8(evaluated) << '\n';
  if (error.position >= 0) std::cout << "    " << std::string(error.position, ' ') << "^\n";
}

}  // namespace

int main(int argc, char** argv) {
  interp_language language = interp_language::polish;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--english") == 0 || std::strcmp(argv[i], "-e") == 0) {
      language = interp_language::english;
    } else if (!path && argv[i][0] != '-') {
      path = argv[i];
    } else {
      path = nullptr;
      break;
    }
  }
  if (!path) {
    std::cerr << "usage: kanformula [--english] FILE\n";
    return 2;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "kanformula: cannot read " << path << '\n';
    return 1;
  }
  std::string line;
  int number = 0;
  int evaluated_count = 0;
  int failed = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (skipped(line)) continue;
    std::wstring wide = decode_utf8(line);
    std::unique_ptr<wchar_t[]> rewritten = rewrite_where_clause(wide.c_str());
    // Like the plug-in: a new interpreter for every formula, with "pi".
    VL_simp_interpret interpreter(nullptr, nullptr, interp_settings::plug_in);
    define_pi(&interpreter);
    double value = 0.0;
    bool ok = interpreter.interpret_evaluate_wide(rewritten.get(), &value);
    std::cout << (language == interp_language::polish ? "wiersz " : "line ") << number << ": "
              << line << '\n';
    print_result(rewritten.get(), ok, value, interpreter.last_error(), language);
    ++evaluated_count;
    if (!ok) ++failed;
  }
  if (in.bad()) {
    std::cerr << "kanformula: error reading " << path << '\n';
    return 1;
  }
  if (language == interp_language::polish) {
    std::cout << "wyrażeń: " << evaluated_count << ", błędnych: " << failed << '\n';
  } else {
    std::cout << "formulas: " << evaluated_count << ", with errors: " << failed << '\n';
  }
  return 0;
}
