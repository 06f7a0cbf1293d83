#pragma once

// Pictures as the bytes of their files, for tests that serve or store them.
// Header only: QImage is Qt GUI, which this library does not link; the tests
// that include it do.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QSize>

#include <gtest/gtest.h>

#include <string>

namespace pallwick::test {

// `image` in `format`, as its writer makes it.
inline std::string encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!QImageWriter(&buffer, format).write(image))
        ADD_FAILURE() << "cannot write " << format;
    return bytes.toStdString();
}

// A picture of one colour in `format`.
inline std::string filled(QSize size, QColor colour, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return encoded(image, format);
}

// A PNG of one bit a pixel: a picture of any size in a few kilobytes, cheap
// to make even where its full-colour decoding would take hundreds of MB.
inline std::string monochromePng(QSize size)
{
    QImage image(size, QImage::Format_Mono);
    image.fill(1);
    return encoded(image, "png");
}

} // namespace pallwick::test
