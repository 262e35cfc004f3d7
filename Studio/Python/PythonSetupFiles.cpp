#include "Python/PythonSetupFiles.h"

namespace zorvane {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

bool parse_python_home(const std::string& content, std::string& home) {
  size_t begin = 0;
  size_t end = content.size();
  while (begin < end && is_blank(content[begin])) {
    begin++;
  }
  while (end > begin && is_blank(content[end - 1])) {
    end--;
  }
  home = content.substr(begin, end - begin);
  if (home.empty() || home.find_first_of(std::string("\0\n\r", 3)) != std::string::npos) {
    home.clear();
    return false;
  }
  return true;
}

std::vector<std::string> parse_python_path(const std::string& content) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < content.size()) {
    size_t newline = content.find('\n', start);
    if (newline == std::string::npos) {
      newline = content.size();
    }
    std::string line = content.substr(start, newline - start);
    if (!line.empty() && line[0] == '/') {
      lines.push_back(std::move(line));
    }
    start = newline + 1;
  }
  return lines;
}

}  // namespace zorvane
