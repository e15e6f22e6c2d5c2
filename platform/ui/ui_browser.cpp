// The browser host on Qt WebEngine, with a headless backend for Qt's offscreen platform.
#include "platform/ui/ui_browser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/ui/ui_internal.h"

namespace ui {

// The page's external object: one read-only property.
class BrowserExternal : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString xxyyzz READ xxyyzz CONSTANT)

public:
    using QObject::QObject;
    QString xxyyzz() const { return QStringLiteral("Wibble"); }
};

namespace {

// One observer serves every browser view. It lives in a function so that it is built on first use,
// whatever order static objects are set up in.
BrowserView::ScriptObserver& Observer() {
    static BrowserView::ScriptObserver observer;
    return observer;
}

// RR_BROWSER is looked at first and only the exact text "none" counts; with another value, or
// none, Qt's platform name decides. That name exists only once the application object has been
// made.
bool UseHeadless() {
    const char* choice = std::getenv("RR_BROWSER");
    if (choice && std::string(choice) == "none")
        return true;
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

// The page engine draws its pages in a helper program of its own. Where the engine
// cannot find it, it ends the whole process the moment its first view is made; so the
// helper is looked for first, where the engine looks: the path QTWEBENGINEPROCESS_PATH
// names when that is set, else Qt's program folder and the program's own folder. The
// reason it cannot be used, or empty.
std::string MissingEngineHelper() {
    static const QString kHelperName = QStringLiteral("QtWebEngineProcess");
    const QString named = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    QStringList places;
    // A set variable replaces the usual folders instead of adding to them, so the message below
    // then names just that one path.
    if (!named.isEmpty())
        places << named;
    else
        places << QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QLatin1Char('/') + kHelperName
               << QCoreApplication::applicationDirPath() + QLatin1Char('/') + kHelperName;
    for (const QString& place : places) {
        if (QFileInfo::exists(place))
            return std::string();
    }
    return "the browser engine's helper program " + places.join(QStringLiteral(" or ")).toStdString() +
           " is missing";
}

std::string JsonQuote(const std::string& text) {
    std::string out = "\"";
    // The loop variable is unsigned because a plain char may be signed: UTF-8 bytes would then be
    // negative, pass the c < 0x20 test and be escaped as control characters.
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            // Room for the backslash, the u, four hex digits and the closing zero: 7 bytes.
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Published before the page's own scripts run: the channel script from Qt's resources,
// then the connection that sets window.hostExternal.
QString ChannelBootstrap() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    // An empty result tells Create to install no script; the page then loads without
    // window.hostExternal.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString script = QString::fromUtf8(file.readAll());
    // The leading newline and semicolon keep this code apart from the end of the library text. The
    // callback runs only after the channel has exchanged its first messages with the host, so a
    // page script that runs at once may still find hostExternal undefined.
    script += QStringLiteral(
        "\n;(function(){ if (typeof qt === 'undefined' || !qt.webChannelTransport) return;"
        " new QWebChannel(qt.webChannelTransport, function(channel) {"
        " window.hostExternal = channel.objects.external; }); })();\n");
    return script;
}

}  // namespace

// The struct only points at the Qt objects; their Qt parents own them. Deleting an Engine
// therefore frees no widget.
struct BrowserView::Engine {
    QWebEngineView* view = nullptr;
    BrowserExternal* external = nullptr;
    QWebChannel* channel = nullptr;
    bool loaded = false;
};

// For name "f" and arguments a and b the inner call reads f("a","b"). The wrapper always yields a
// string: a missing function or a result of another type gives ''.
std::string BrowserCallScript(const std::string& name, const std::vector<std::string>& args) {
    std::string list;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i)
            list += ',';
        list += JsonQuote(args[i]);
    }
    return "(function(){var f=window[" + JsonQuote(name) +
           "];if(typeof f!=='function')return '';var r=f(" + list + ");return typeof r==='string'?r:'';})()";
}

BrowserView::BrowserView() = default;

BrowserView::~BrowserView() {
    // The window goes first, since the loadFinished handler and the WM_SIZE branch both use the
    // Engine that is freed next.
    Destroy();
    delete engine_;
}

void BrowserView::SetScriptObserver(ScriptObserver observer) { Observer() = std::move(observer); }

// True means that the window exists, not that it can show pages: in both headless cases engine_
// stays null, and the other methods test for that.
bool BrowserView::Create(const std::string& name, uint32_t style, const Rect& rect, Window* parent, int id) {
    if (!Window::Create(parent, id, rect, style, name))
        return false;
    if (UseHeadless())
        return true;
    engine_failure_ = MissingEngineHelper();
    if (!engine_failure_.empty())
        return true;
    engine_ = new Engine;
    Engine* e = engine_;
    e->view = new QWebEngineView(impl()->widget);
    e->view->setContextMenuPolicy(Qt::NoContextMenu);
    // An empty rectangle still gives the view one pixel each way.
    e->view->setGeometry(0, 0, std::max(1, rect.Width()), std::max(1, rect.Height()));
    QWebEngineSettings* settings = e->view->settings();
    settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    QWebEnginePage* page = e->view->page();
    e->external = new BrowserExternal(e->view);
    e->channel = new QWebChannel(page);
    // The object is registered before the page gets the channel, so it is already listed when the
    // page's script connects.
    e->channel->registerObject(QStringLiteral("external"), e->external);
    page->setWebChannel(e->channel);
    const QString bootstrap = ChannelBootstrap();
    if (!bootstrap.isEmpty()) {
        QWebEngineScript script;
        script.setName(QStringLiteral("host-external"));
        // DocumentCreation puts the script ahead of the page's own, and MainWorld makes it share
        // their window object; in an isolated world the page could not see hostExternal.
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setSourceCode(bootstrap);
        page->scripts().insert(script);
    }
    // A failed load leaves loaded false. With the view as context, Qt drops the connection when
    // the view goes.
    QObject::connect(page, &QWebEnginePage::loadFinished, e->view, [e](bool ok) { e->loaded = ok; });
    e->view->show();
    return true;
}

bool BrowserView::HasPageEngine() const { return engine_ != nullptr; }

std::string BrowserView::EngineFailure() const { return engine_failure_; }

bool BrowserView::Navigate(const std::string& path_or_url) {
    // Kept before the engine test so that CurrentUrl also answers for a headless view.
    url_ = path_or_url;
    if (!engine_)
        return false;
    const QString text = QString::fromStdString(path_or_url);
    // A local page may carry a query ("/path/page.htm?key=value").
    QUrl url;
    // "/p/a.htm?k=v" becomes the file /p/a.htm with the query k=v. Given whole to fromLocalFile,
    // the question mark would count as part of the file name.
    if (text.startsWith(QLatin1Char('/'))) {
        const qsizetype q = text.indexOf(QLatin1Char('?'));
        url = QUrl::fromLocalFile(q < 0 ? text : text.left(q));
        if (q >= 0)
            url.setQuery(text.mid(q + 1));
    } else {
        url = QUrl(text);
    }
    // Reset before the load starts, or WaitUntilLoaded would return at once on the strength of the
    // previous page.
    engine_->loaded = false;
    engine_->view->load(url);
    return true;
}

std::string BrowserView::CurrentUrl() const { return url_; }

void BrowserView::RunScript(const std::string& script) {
    if (Observer())
        Observer()(script);
    if (engine_)
        engine_->view->page()->runJavaScript(QString::fromStdString(script));
}

void BrowserView::CallFunction(const std::string& name, const std::vector<std::string>& args) {
    RunScript(BrowserCallScript(name, args));
}

// A load that fails looks the same as one still running, so the call then lasts the full time-out.
bool BrowserView::WaitUntilLoaded(uint32_t timeout_ms) {
    if (!engine_)
        return false;
    QElapsedTimer timer;
    timer.start();
    while (!engine_->loaded && timer.elapsed() < timeout_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        PumpPendingMessages();
    }
    return engine_->loaded;
}

bool BrowserView::EvaluateAndWait(const std::string& script, uint32_t timeout_ms, std::string* result) {
    if (!engine_)
        return false;
    struct Outcome {
        bool done = false;
        QString text;
    };
    // Shared with the callback, which may arrive after this function has timed out and returned; a
    // plain local would be gone by then.
    auto outcome = std::make_shared<Outcome>();
    engine_->view->page()->runJavaScript(QString::fromStdString(script), [outcome](const QVariant& v) {
        outcome->text = v.toString();
        outcome->done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!outcome->done && timer.elapsed() < timeout_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        PumpPendingMessages();
    }
    // On a time-out *result keeps its old value; a null result just drops the text.
    if (outcome->done && result)
        *result = outcome->text.toStdString();
    return outcome->done;
}

LResult BrowserView::WindowProc(uint32_t msg, WParam wp, LParam lp) {
    // Sizes that arrive while Window::Create is still running find no engine and are skipped here;
    // Create sets the first geometry itself.
    if (msg == WM_SIZE && engine_) {
        const Rect client = GetClientRect();
        engine_->view->setGeometry(0, 0, std::max(1, client.Width()), std::max(1, client.Height()));
    }
    return Window::WindowProc(msg, wp, lp);
}

}  // namespace ui

#include "ui_browser.moc"
