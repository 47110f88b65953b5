#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <vector>

// The page source as the content dialog shows it, and the colouring of its compared region.
// Every position here is a UTF-16 position in the displayed text: the unit of the text
// control's cursor, selections and searches.

// A downloaded document decoded once for display: as UTF-8 when it is valid UTF-8 (a leading
// byte order mark dropped), else byte for byte as Latin-1. Each line break (CR LF, a lone CR
// or a lone LF) becomes one "\n", as the text control would make it one block separator.
// Keeps the bytes, so that the region is searched in them exactly as a check searches, and
// maps byte offsets to display positions.
class TContentText
{
public:
    TContentText() = default;
    explicit TContentText(QByteArray document);

    const QByteArray &Document() const { return m_document; }
    const QString &Text() const { return m_text; }
    bool IsUtf8() const { return m_utf8; }
    // The display position of the character that holds the byte at `offset`, or the text's
    // length for the document's size. Bytes inside a character or a CR LF pair belong to the
    // position after it.
    qsizetype Position(qsizetype offset) const;

private:
    qsizetype Width(qsizetype offset) const;

    QByteArray m_document;
    QString m_text;
    bool m_utf8 = true;
    std::vector<qsizetype> m_marks; // the position of every MarkStep-th byte offset
};

// What a range of the displayed text is coloured as.
enum class TRegionPart {
    Before, // ahead of the start text: black
    Start, // the start text: green
    Region, // what a check compares: blue
    Stop, // the stop text: red
    After, // behind the stop text: black
    NotFound, // a text is missing: all silver
};

struct TColourRange
{
    qsizetype Begin = 0;
    qsizetype Length = 0;
    TRegionPart Part = TRegionPart::Before;
    bool operator==(const TColourRange &) const = default;
};

struct TRegionColouring
{
    enum class TMissing { None, Start, Stop };
    TMissing Missing = TMissing::None;
    // Non-empty ranges in text order, covering the whole text.
    QList<TColourRange> Ranges;
};

// The colouring by what a check extracts (Extract): the first occurrence of the start text,
// then the first occurrence of the stop text at or after its end, both compared byte for byte,
// case sensitive, with the texts' CRs dropped for a document with bare LF line breaks.
TRegionColouring ColourRanges(const TContentText &text, const QString &startText,
                              const QString &stopText);

// A found text: its display position and length; Begin -1 when it is not found.
struct TTextRange
{
    qsizetype Begin = -1;
    qsizetype Length = 0;
    bool Found() const { return Begin >= 0; }
};

// Where "Go to start text" and "Go to stop text" land: the occurrences that the colouring
// shows. The stop text is searched after the start text, and not at all when that is missing.
TTextRange FindStartText(const TContentText &text, const QString &startText);
TTextRange FindStopText(const TContentText &text, const QString &startText,
                        const QString &stopText);

// "Find next": the first case-insensitive occurrence at or after `from`; when there is none,
// the first one from the beginning (Wrapped). Begin -1 when the text holds none.
struct TFindResult
{
    qsizetype Begin = -1;
    bool Wrapped = false;
};
TFindResult FindNext(const QString &text, const QString &what, qsizetype from);
