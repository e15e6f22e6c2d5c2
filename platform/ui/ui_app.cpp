// Toolkit start-up, the application object, the profile store, the resource table,
// screen metrics and SVG rendering.
#include "platform/ui/ui_app.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFont>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QSvgRenderer>

#include <cstdlib>
#include <map>
#include <memory>

#include <unistd.h>

#include "platform/ui/ui_internal.h"

namespace ui {

namespace {

int g_argc = 1;
char g_arg0[] = "riruvuzi";
char* g_argv_default[] = {g_arg0, nullptr};
QApplication* g_app = nullptr;
Application* g_current = nullptr;

std::map<int, std::unique_ptr<Bitmap>>& BitmapTable() {
    static auto* table = new std::map<int, std::unique_ptr<Bitmap>>;
    return *table;
}

std::map<int, std::string>& StringTable() {
    static auto* table = new std::map<int, std::string>;
    return *table;
}

QString ProfileFile(const std::string& key, const std::string& app) {
    QString base;
    if (const char* dir = std::getenv("RR_PROFILE_DIR"); dir && *dir)
        base = QString::fromLocal8Bit(dir);
    else
        base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString folder = base + QLatin1Char('/') + QString::fromStdString(key.empty() ? app : key);
    return folder + QLatin1Char('/') + QString::fromStdString(app) + QStringLiteral(".ini");
}

QString ProfileKey(const std::string& section, const std::string& entry) {
    return QString::fromStdString(section) + QLatin1Char('/') + QString::fromStdString(entry);
}

}  // namespace

void PlatformStart(int* argc, char** argv) {
    if (g_app)
        return;
    if (!argc || !argv) {
        argc = &g_argc;
        argv = g_argv_default;
    }
    g_argc = *argc;
    // The browser host (Qt WebEngine) shares the toolkit's GL contexts, which must be
    // asked for before the application object exists; its sandbox cannot start as root.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    // The browser view's scene is drawn in software (unless the environment names
    // another backend): a view composed through OpenGL makes the toolkit compose the
    // whole top-level window through OpenGL on every update of any control in it, which
    // costs the video window more than decoding does where OpenGL itself runs in
    // software (a virtual X server, a machine without a GPU driver).
    setenv("QT_QUICK_BACKEND", "software", 0);
    g_app = new QApplication(g_argc, argv);
    // The viewer names Windows faces; map them onto the installed sans face, with a CJK
    // face behind it for the Korean message texts.
    const QStringList sans{QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK KR")};
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), sans);
    QFont::insertSubstitutions(QStringLiteral("MS Shell Dlg"), sans);
    QFont::insertSubstitutions(QStringLiteral("MS Shell Dlg 2"), sans);
    QueueStart();
}

bool PlatformStarted() { return g_app != nullptr; }

Application* CurrentApp() { return g_current; }

void NoteWindowDestroyed(Window* window) {
    // Destroying the application's main window ends its message loop.
    if (g_current && g_current->main_window == window) {
        g_current->main_window = nullptr;
        PostQuitMessage(0);
    }
}

Application::Application(const std::string& app_name) : app_name_(app_name) { g_current = this; }

Application::~Application() {
    if (g_current == this)
        g_current = nullptr;
}

int Application::Run() {
    g_current = this;
    if (InitInstance())
        exit_code_ = RunMessageLoop();
    return ExitInstance();
}

std::string Application::ProfilePath() const { return ProfileFile(registry_key_, app_name_).toStdString(); }

int Application::GetProfileInt(const std::string& section, const std::string& entry, int def) const {
    QSettings s(ProfileFile(registry_key_, app_name_), QSettings::IniFormat);
    bool ok = false;
    const int v = s.value(ProfileKey(section, entry)).toInt(&ok);
    return ok ? v : def;
}

bool Application::WriteProfileInt(const std::string& section, const std::string& entry, int value) {
    QSettings s(ProfileFile(registry_key_, app_name_), QSettings::IniFormat);
    s.setValue(ProfileKey(section, entry), value);
    s.sync();
    return s.status() == QSettings::NoError;
}

std::string Application::GetProfileString(const std::string& section, const std::string& entry,
                                          const std::string& def) const {
    QSettings s(ProfileFile(registry_key_, app_name_), QSettings::IniFormat);
    const QVariant v = s.value(ProfileKey(section, entry));
    return v.isValid() ? v.toString().toStdString() : def;
}

bool Application::WriteProfileString(const std::string& section, const std::string& entry,
                                     const std::string& value) {
    QSettings s(ProfileFile(registry_key_, app_name_), QSettings::IniFormat);
    s.setValue(ProfileKey(section, entry), QString::fromStdString(value));
    s.sync();
    return s.status() == QSettings::NoError;
}

void ResourceAddBitmap(int id, const Bitmap& bitmap) {
    auto copy = std::make_unique<Bitmap>();
    copy->CopyFrom(bitmap);
    BitmapTable()[id] = std::move(copy);
}

const Bitmap* ResourceFindBitmap(int id) {
    auto it = BitmapTable().find(id);
    return it == BitmapTable().end() ? nullptr : it->second.get();
}

void ResourceAddString(int id, const std::string& text) { StringTable()[id] = text; }

std::string ResourceLoadString(int id) {
    auto it = StringTable().find(id);
    return it == StringTable().end() ? std::string() : it->second;
}

Rect ScreenRect() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return Rect{0, 0, 1024, 768};
    const QRect g = screen->geometry();
    return Rect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

Rect WorkAreaRect() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return ScreenRect();
    const QRect g = screen->availableGeometry();
    return Rect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

namespace {

bool RenderSvgArgb(const std::string& svg, int width, int height, QImage* out) {
    QSvgRenderer renderer(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
    if (!renderer.isValid() || width <= 0 || height <= 0)
        return false;
    QImage img(width, height, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    renderer.render(&p, QRectF(0, 0, width, height));
    p.end();
    *out = img;
    return true;
}

}  // namespace

bool RenderSvg(const std::string& svg, Bitmap* out) {
    QImage img;
    if (!out || !out->IsValid() || !RenderSvgArgb(svg, out->Width(), out->Height(), &img))
        return false;
    QImage& dst = out->impl()->image;
    dst.fill(Qt::black);
    QPainter p(&dst);
    p.drawImage(0, 0, img);
    return true;
}

bool RenderSvgKeyed(const std::string& svg, Color key, Color matte, Bitmap* out) {
    QImage img;
    if (!out || !out->IsValid() || !RenderSvgArgb(svg, out->Width(), out->Height(), &img))
        return false;
    QImage& dst = out->impl()->image;
    const QRgb key_rgb = qRgb(ColorRed(key), ColorGreen(key), ColorBlue(key));
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        QRgb* o = reinterpret_cast<QRgb*>(dst.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int a = qAlpha(in[x]);
            if (a < 128) {
                o[x] = key_rgb;
                continue;
            }
            auto mix = [a](int c, int m) { return (c * a + m * (255 - a) + 127) / 255; };
            QRgb v = qRgb(mix(qRed(in[x]), ColorRed(matte)), mix(qGreen(in[x]), ColorGreen(matte)),
                          mix(qBlue(in[x]), ColorBlue(matte)));
            if ((v & 0x00FFFFFFu) == (key_rgb & 0x00FFFFFFu))
                v ^= 0x00000100u;  // never the key by accident
            o[x] = v;
        }
    }
    return true;
}

}  // namespace ui
