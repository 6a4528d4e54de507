#pragma once

#include <QChar>
#include <QString>

// Texts users copy whose glyphs cost the most to lay out and draw: what the layout budget is
// tested and measured with (unit tests, end-to-end tests, benchmarks).
namespace GlyphShapes {

inline QString ucs4(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

// n consecutive code points from first: distinct glyphs of one script or font.
inline QString run(char32_t first, int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += ucs4(first + char32_t(i));
    return s;
}

// Glyphs of a colour emoji font: outside the Basic Multilingual Plane and inside it.
inline QString party()
{
    return ucs4(U'\U0001F389');
}
inline QString check()
{
    return ucs4(U'\u2705');
}

// Letters, each with marks combining marks on it.
inline QString zalgo(int letters, int marks)
{
    QString text;
    for (int i = 0; i < letters; ++i) {
        text += QChar('a' + i % 26);
        for (int m = 0; m < marks; ++m)
            text += QChar(0x300 + (i * 7 + m * 5) % 0x70);
    }
    return text;
}

// Hebrew letters and digits alternating: each digit starts a run of its own.
inline QString hebrewDigits(int pairs)
{
    QString text;
    for (int i = 0; i < pairs; ++i)
        text += QChar(0x05D0 + i % 27) + QString::number(i % 10);
    return text;
}

// An emoji chain of count women joined by zero-width joiners: one grapheme.
inline QString joinedEmoji(int count)
{
    return ucs4(U'\U0001F469') + (QChar(0x200D) + ucs4(U'\U0001F469')).repeated(count - 1);
}

// A thumb followed by count skin-tone modifiers: one grapheme.
inline QString thumbWithTones(int count)
{
    return ucs4(U'\U0001F44D') + ucs4(U'\U0001F3FD').repeated(count);
}

// A table of rows, each of two cells of two emoji.
inline QString emojiTable(int rows)
{
    return "<table border=1>"
        + QString("<tr><td>" + party() + party() + "</td><td>" + check() + check() + "</td></tr>")
              .repeated(rows)
        + "</table>";
}

// What a web chat puts on the clipboard: lines of a name, a time and a message with four emoji.
inline QString webChat(int lines)
{
    QString html;
    for (int i = 0; i < lines; ++i)
        html += QString("<div><b>user%1</b> <span style=\"color:#555\">12:%2</span> good morning "
                        "%3%4%5%6</div>")
                    .arg(i % 7)
                    .arg(i % 60)
                    .arg(party(), check(), ucs4(U'\U0001F44D'), ucs4(U'\U0001F525'));
    return html;
}

// Spans of distinct CJK characters from first on, in families font families of their own.
inline QString cjkSpans(int spans, int perSpan, int families, char32_t first = 0x4E00)
{
    QString html;
    for (int span = 0; span < spans; ++span) {
        QString text;
        for (int i = 0; i < perSpan; ++i)
            text += QChar(char16_t(first + char32_t(span * perSpan + i)));
        html += QString("<span style=\"font-family:Family%1\">%2</span>")
                    .arg(span % families)
                    .arg(text);
    }
    return html;
}

} // namespace GlyphShapes
