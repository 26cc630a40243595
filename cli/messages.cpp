// How the tool tells a failure: "veltrax: <text>" and a line break on standard error.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "terminal.h"
#include "tool.h"

void ComplainList(const char* format, std::va_list arguments) {
  // Sized to the text: a message names paths of any length and ends with its cause.
  std::va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  std::string text(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, '\0');
  std::vsnprintf(&text[0], text.size(), format, again);
  va_end(again);
  text.resize(std::strlen(text.c_str()));
  WriteToStandardError(("veltrax: " + text + "\n").c_str());
}

void Complain(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  ComplainList(format, arguments);
  va_end(arguments);
}
