#pragma once

#include <fmt/format.h>

#include <QByteArray>
#include <QString>

#include <string_view>

//! Lets a QString be an argument of a logging message: it is formatted as its UTF-8 text,
//! with the format options of a string.
template <>
struct fmt::formatter<QString> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const QString& text, FormatContext& context) const {
    const QByteArray utf8 = text.toUtf8();
    return fmt::formatter<std::string_view>::format(std::string_view(utf8.constData(), utf8.size()), context);
  }
};
