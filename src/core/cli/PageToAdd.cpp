/*
 * Turns a page to add into a one-line JSON request and back, builds the page record from it, and
 * answers such a request inside the desktop program. The filter rules travel as the base64 of the
 * same rules document a stored page keeps, made and read through a scratch page, so both sides use
 * one format. AddRequestAnswer decodes the request and checks its list file, address, rules and
 * sign-in headers again. It then fills a zero interval from the preferences and adds and saves the
 * page, taking it out again when saving fails.
 */
#include "cli/PageToAdd.h"

#include "check/AddressRules.h"
#include "check/RenderedCheck.h"
#include "common/Utils.h"
#include "model/PageExtras.h"
#include "model/PageList.h"
#include "model/Webpage.h"
#include "prefs/Prefs.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// The rules document a page record keeps, which both sides read the same way.
QByteArray rulesDocument(const TFilterRules &rules)
{
    // The rules are written into a throwaway page and only their reserved text is kept, so the
    // bytes match what a stored page holds.
    TWebPage scratch;
    rules.StoreIn(scratch);
    return scratch.ReservedTexts[PageExtras::FilterRulesText];
}

// The reverse step: the document is put where a page keeps it, and the rules are read back from
// that page.
TFilterRules rulesOf(const QByteArray &document)
{
    TWebPage scratch;
    scratch.ReservedTexts[PageExtras::FilterRulesText] = document;
    return TFilterRules::Of(scratch);
}
} // namespace

QByteArray EncodeAddRequest(const TPageToAdd &page)
{
    // Each field is one key; the rules go as base64 because their document is bytes, and the
    // sign-in goes as its document read as UTF-8.
    const QJsonObject object{
            {QStringLiteral("url"), page.URL},
            {QStringLiteral("description"), page.Description},
            {QStringLiteral("interval"), page.Interval},
            {QStringLiteral("start"), page.StartText},
            {QStringLiteral("stop"), page.StopText},
            {QStringLiteral("rules"), QString::fromLatin1(rulesDocument(page.Rules).toBase64())},
            {QStringLiteral("list"), page.ListFile},
            {QStringLiteral("signin"), QString::fromUtf8(page.SignIn.Document())},
            {QStringLiteral("render"), page.Render},
            {QStringLiteral("waitFor"), page.WaitFor},
    };
    // Compact JSON holds no line break: the request stays one line.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<TPageToAdd> DecodeAddRequest(const QByteArray &request)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request, &error);
    // Anything but a well-formed JSON object counts as unreadable.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    TPageToAdd page;
    page.URL = object.value(QStringLiteral("url")).toString();
    page.Description = object.value(QStringLiteral("description")).toString();
    // A missing or non-integer interval becomes -1, which the check below refuses; 0 passes and
    // later means the preference.
    page.Interval = object.value(QStringLiteral("interval")).toInt(-1);
    page.StartText = object.value(QStringLiteral("start")).toString();
    page.StopText = object.value(QStringLiteral("stop")).toString();
    page.ListFile = object.value(QStringLiteral("list")).toString();
    page.Render = object.value(QStringLiteral("render")).toBool();
    page.WaitFor = object.value(QStringLiteral("waitFor")).toString();
    // AbortOnBase64DecodingErrors makes a bad rules value an empty optional rather than partly
    // decoded bytes.
    const auto rules = QByteArray::fromBase64Encoding(
            object.value(QStringLiteral("rules")).toString().toLatin1(),
            QByteArray::AbortOnBase64DecodingErrors);
    // An address, a description, a non-negative interval and decodable rules are required; the
    // other fields may be missing and take empty or false values.
    if (page.URL.isEmpty() || page.Description.isEmpty() || page.Interval < 0 || !rules)
        return std::nullopt;
    page.Rules = rulesOf(*rules);
    // A sign-in document that could not be read leaves Unreadable set, and then the whole request
    // is refused.
    page.SignIn = TSignIn::FromDocument(object.value(QStringLiteral("signin")).toString().toUtf8());
    if (!page.SignIn.Unreadable.isEmpty())
        return std::nullopt;
    return page;
}

std::unique_ptr<TWebPage> MakePage(const TPageToAdd &page)
{
    auto made = std::make_unique<TWebPage>();
    made->SetDescription(page.Description);
    made->SetURL(page.URL);
    // The browser's address is the page address itself, and the alternative address is not used.
    made->AltURL = page.URL;
    made->UseAltURL = false;
    made->Interval = page.Interval;
    made->SetStartText(page.StartText);
    made->SetStopText(page.StopText);
    page.Rules.StoreIn(*made);
    page.SignIn.StoreIn(*made);
    TRenderSettings render;
    render.Render = page.Render;
    // Without a wait text the render settings keep their default wait; with one, rendering waits
    // until that text appears.
    if (!page.WaitFor.isEmpty()) {
        render.Wait = TRenderRequest::TWait::Text;
        render.WaitText = page.WaitFor;
    }
    render.StoreIn(*made);
    return made;
}

QString AddedPageLine(const TWebPage &page)
{
    // SingleLineText keeps each field on one line, so the answer stays one line; a page described
    // as News gives ADDED, a tab, News, a tab and its address.
    return QStringLiteral("ADDED\t") + SingleLineText(page.Description) + QLatin1Char('\t')
            + SingleLineText(page.URL);
}

QByteArray AddRequestAnswer(TPageList &pages, const TPrefs &prefs, const QByteArray &request)
{
    std::optional<TPageToAdd> page = DecodeAddRequest(request);
    if (!page)
        return QByteArrayLiteral("error The page to add could not be read");
    // Both paths are made absolute, so a relative name for the same file still matches; an empty
    // ListFile means the usual list and passes.
    if (!page->ListFile.isEmpty()
        && QFileInfo(page->ListFile).absoluteFilePath()
                != QFileInfo(PageListFileName()).absoluteFilePath())
        return "error Tavrel on the desktop keeps another list of pages: "
                + PageListFileName().toUtf8();
    // The command line checked them; the desktop takes nothing it could not check.
    if (!StartsWithWebScheme(page->URL))
        return "refused Not a web address: " + page->URL.toUtf8();
    const QString refused = RefusedRule(page->Rules);
    if (!refused.isEmpty())
        return "refused " + refused.toUtf8();
    // Each sign-in header is checked with its value, fetched by index; the first refused one
    // becomes the answer.
    for (qsizetype i = 0; i < page->SignIn.Headers.size(); ++i) {
        const QString header =
                RefusedHeader(page->SignIn.Headers[i].Name, page->SignIn.HeaderValue(int(i)));
        if (!header.isEmpty())
            return "refused " + header.toUtf8();
    }
    // A list written by a later release is not saved, so the request is refused before anything
    // changes.
    if (pages.LaterVersionFound)
        return QByteArrayLiteral("error The list of pages was written by a later release of "
                                 "Tavrel and is not saved");
    // 0 from the command line means the preference for new pages.
    if (page->Interval == 0)
        page->Interval = prefs.DefaultInterval;
    // The pointer from MakePage is released to the list, which owns it; the raw pointer is kept to
    // find the page again or print its line.
    TWebPage *added = MakePage(*page).release();
    pages.Add(added); // the list owns it from here
    // On a failed save SaveProblem holds the reason sent back after the page is destroyed.
    if (!pages.SavePages()) {
        // Not added: a later try must not find it twice.
        pages.Destroy(pages.IndexOf(added));
        return "error " + pages.SaveProblem.Text.toUtf8();
    }
    return "ok " + AddedPageLine(*added).toUtf8();
}
