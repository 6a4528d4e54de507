#pragma once

#include <QByteArray>
#include <QString>

// Inline SVG images as copied HTML holds them, whose drawing costs Qt seconds and hundreds of MB
// at their declared size: what inline images are tested with (unit and end-to-end tests).
namespace SvgShapes {

inline const QByteArray kOpen = "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                "xmlns:xlink=\"http://www.w3.org/1999/xlink\" ";

// 8192 x 8192, one shape: Qt alone decodes it to 256 MB in seconds.
inline QByteArray huge()
{
    return kOpen
        + "width=\"8192\" height=\"8192\"><rect width=\"8192\" height=\"8192\" "
          "fill=\"#3a7\"/></svg>";
}

// 2000 x 2000 and uses shapes drawn through <use>: seconds for Qt alone at 1,000.
inline QByteArray uses(int count)
{
    QByteArray svg = kOpen
        + "width=\"2000\" height=\"2000\"><defs><circle id=\"c\" cx=\"1000\" cy=\"1000\" "
          "r=\"990\" fill=\"#3a7\" fill-opacity=\"0.01\"/></defs>";
    for (int i = 0; i < count; ++i)
        svg += "<use xlink:href=\"#c\"/>";
    return svg + "</svg>";
}

// A red square of side pixels: an icon.
inline QByteArray icon(int side)
{
    const QByteArray s = QByteArray::number(side);
    return kOpen + "width=\"" + s + "\" height=\"" + s + "\"><rect width=\"" + s + "\" height=\""
        + s + "\" fill=\"#ff0000\"/></svg>";
}

// As a data: URL, base64 or percent-encoded.
inline QString url(const QByteArray& svg, bool percent = false)
{
    return percent ? "data:image/svg+xml," + QString::fromLatin1(svg.toPercentEncoding())
                   : "data:image/svg+xml;base64," + QString::fromLatin1(svg.toBase64());
}

} // namespace SvgShapes
