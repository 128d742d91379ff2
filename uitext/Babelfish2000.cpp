// Translation engine.
#include "uitext/Babelfish2000.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QListWidget>
#include <QMetaProperty>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <iterator>

#include "platform/files.h"
#include "platform/text.h"

namespace velt {
namespace {

std::string Lower(const std::string& s) {
    return QString::fromStdString(s).toLower().toStdString();
}

// Lower case; CR, LF and TAB become blanks; runs of blanks become one; leading blanks go.
std::string NormaliseKey(const std::string& raw) {
    std::string k = Lower(raw);
    std::string out;
    for (char c : k) {
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    return out;  // a trailing blank stays (one, after folding)
}

}  // namespace

TBabelfish2000::TBabelfish2000(std::string AppName) : FCurrentAppname(std::move(AppName)) {}

TBabelfish2000::~TBabelfish2000() {
    if (FAutoCreateItlFile) WriteGeneratedFile(GeneratedFileName());
}

void TBabelfish2000::LoadFromStream(std::istream& InStream) {
    InStream.clear();
    InStream.seekg(0);
    std::string bytes((std::istreambuf_iterator<char>(InStream)), std::istreambuf_iterator<char>());
    LoadFromBytes(bytes);
}

void TBabelfish2000::LoadFromBytes(std::string_view bytes) {
    FFrom.clear();
    FTo.clear();
    size_t pos = 0;
    for (;;) {
        size_t d = FindText(bytes, "|$$", pos);
        if (d == std::string_view::npos) break;  // an entry without its end is dropped
        std::string_view piece = bytes.substr(pos, d - pos);
        pos = d + 3;
        size_t a = piece.find('['), c = piece.find("]=");
        if (a == std::string_view::npos || c == std::string_view::npos || c < a) continue;
        std::string key = Latin1ToUtf8(piece.substr(a + 1, c - a - 1));
        std::string text = Latin1ToUtf8(piece.substr(c + 2));
        for (char& ch : text)
            if (ch == '\r' || ch == '\n') ch = ' ';
        text = ReplaceAll(text, "\\n", "\r\n");
        text = ReplaceAllText(text, "<%APPNAME%>", FCurrentAppname);
        FFrom.push_back(NormaliseKey(key));
        FTo.push_back(std::move(text));
    }
}

std::string TBabelfish2000::Translate(const std::string& s,
                                      const std::vector<std::string>& Params) {
    std::string key = Lower(s);
    auto it = std::find(FFrom.begin(), FFrom.end(), key);
    bool found = it != FFrom.end();
    std::string result = found ? FTo[static_cast<size_t>(it - FFrom.begin())] : s;
    for (size_t j = 0; j < Params.size(); ++j)
        result = ReplaceAllText(result, "<%" + std::to_string(j + 1) + "%>", Params[j]);
    if (found) {
        if (FOnTranslate) FOnTranslate(this, s, result);
    } else if (FAutoCreateItlFile) {
        std::string line = "[" + s + "]=" + s + "|$$";
        if (std::find(AutoCreateFileList.begin(), AutoCreateFileList.end(), line) ==
            AutoCreateFileList.end())
            AutoCreateFileList.push_back(line);
    }
    return result;
}

std::string TBabelfish2000::TranslatePrefixed(const std::string& value, bool& changed) {
    changed = !FTranslationPrefix.empty() && value.rfind(FTranslationPrefix, 0) == 0;
    return changed ? Translate(value.substr(FTranslationPrefix.size())) : value;
}

void TBabelfish2000::TranslateObject(QObject* obj) {
    if (!obj) return;
    bool translateIt = true;
    if (FOnTranslateObject) FOnTranslateObject(this, obj, translateIt);
    if (!translateIt) return;

    auto translateList = [this](QStringList list, bool& any) {
        any = false;
        for (qsizetype i = list.size(); i-- > 0;) {
            bool changed = false;
            std::string t = TranslatePrefixed(list[i].toStdString(), changed);
            if (changed) {
                list[i] = QString::fromStdString(t);
                any = true;
            }
        }
        return list;
    };
    auto translateValue = [&](const QVariant& v, QVariant& out) {
        bool changed = false;
        if (v.typeId() == QMetaType::QString) {
            std::string t = TranslatePrefixed(v.toString().toStdString(), changed);
            out = QString::fromStdString(t);
        } else if (v.typeId() == QMetaType::QStringList) {
            out = translateList(v.toStringList(), changed);
        }
        return changed;
    };

    const QMetaObject* mo = obj->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        QMetaProperty p = mo->property(i);
        if (!p.isReadable() || !p.isWritable() || qstrcmp(p.name(), "objectName") == 0) continue;
        QVariant out;
        if (translateValue(p.read(obj), out)) p.write(obj, out);
    }
    for (const QByteArray& name : obj->dynamicPropertyNames()) {
        QVariant out;
        if (translateValue(obj->property(name.constData()), out))
            obj->setProperty(name.constData(), out);
    }
    // Item lists of the list controls are the string lists of these classes.
    if (auto* combo = qobject_cast<QComboBox*>(obj)) {
        for (int i = combo->count(); i-- > 0;) {
            bool changed = false;
            std::string t = TranslatePrefixed(combo->itemText(i).toStdString(), changed);
            if (changed) combo->setItemText(i, QString::fromStdString(t));
        }
    } else if (auto* list = qobject_cast<QListWidget*>(obj)) {
        for (int i = list->count(); i-- > 0;) {
            bool changed = false;
            std::string t = TranslatePrefixed(list->item(i)->text().toStdString(), changed);
            if (changed) list->item(i)->setText(QString::fromStdString(t));
        }
    }
}

void TBabelfish2000::TranslateComponent(QObject* comp) {
    if (!comp) return;
    TranslateObject(comp);
    const QObjectList children = comp->children();  // a copy: handlers may add objects
    for (QObject* child : children) TranslateComponent(child);
}

bool TBabelfish2000::WriteGeneratedFile(const std::string& path) const {
    std::vector<std::string> lines = AutoCreateFileList;
    for (size_t i = 0; i < FFrom.size(); ++i)
        lines.push_back("[" + FFrom[i] + "]=" + FTo[i] + "|$$");
    return WriteFileAtomic(path, Utf8ToCp1252(JoinCrLf(lines)));
}

std::string TBabelfish2000::GeneratedFileName() {
    QString exe =
        QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    if (exe.isEmpty()) exe = QStringLiteral("startvelt");
    QFileInfo fi(exe);
    return (fi.completeBaseName().isEmpty() ? fi.fileName() : fi.completeBaseName()).toStdString() +
           ".itl";
}

int ItlBytesLanguage(std::string_view bytes) {
    int lang = 1;
    // A line ends at LF, and an ended line loses its last two characters (CR LF); a last
    // line without LF is read whole.
    for (size_t start = 0; start < bytes.size();) {
        const size_t lf = bytes.find('\n', start);
        const size_t end = lf == std::string_view::npos ? bytes.size() : lf + 1;
        const size_t len = end - start;
        const size_t keep = lf == std::string_view::npos ? len : (len >= 2 ? len - 2 : 0);
        const std::string line = LowerCase(bytes.substr(start, keep));
        start = end;
        if (line.find("[$dlglanguage$]=") == std::string::npos) continue;
        if (line.find("lggerman") != std::string::npos) lang = 2;
        if (line.find("lgfrench") != std::string::npos) lang = 3;
        if (line.find("lgspanish") != std::string::npos) lang = 4;
    }
    return lang;
}

int ItlFileLanguage(const std::string& path) {
    std::string bytes;
    if (!ReadFileBytes(path, bytes)) return 1;
    return ItlBytesLanguage(bytes);
}

std::string MasterItlFileName(int language) {
    switch (language) {
        case 2:
            return "veltrano-ger.itl";
        case 3:
            return "veltrano-fra.itl";
        case 4:
            return "veltrano-esp.itl";
        default:
            return "veltrano-eng.itl";
    }
}

}  // namespace velt
