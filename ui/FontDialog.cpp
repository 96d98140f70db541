/*
 * Adds a colour choice to Qt's own font dialog and keeps slant and weight when another family is
 * picked. The constructor fills a combo box whose items carry their colour as data, and records
 * the family, slant and weight before it starts listening for font changes. A change then goes
 * through keepStyle(), which compares the new font with that record, may select another row of the
 * style list, and records what came of it. color() reads the chosen item's data.
 */
#include "FontDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QPixmap>
#include <climits>

namespace quibbet {

namespace {

struct NamedColor {
    const char* name;
    QRgb rgb;
};

constexpr NamedColor kColors[] = {
    {"Black", 0x000000},  {"Maroon", 0x800000},  {"Green", 0x008000}, {"Olive", 0x808000},
    {"Navy", 0x000080},   {"Purple", 0x800080},  {"Teal", 0x008080},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0xFF0000},     {"Lime", 0x00FF00},  {"Yellow", 0xFFFF00},
    {"Blue", 0x0000FF},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0x00FFFF},  {"White", 0xFFFFFF},
};

// Qt's dialog keeps strike-out and underline in a group box of check boxes.
QGroupBox* effectsBox(QFontDialog& dialog) {
    for (QGroupBox* box : dialog.findChildren<QGroupBox*>()) {
        if (box->findChild<QCheckBox*>() != nullptr && box->layout() != nullptr) return box;
    }
    return nullptr;
}

// The style of `family` nearest to an italic or upright one of `weight`:
// the same slant first, then the nearest weight.
QString nearestStyle(const QString& family, bool italic, int weight) {
    QString best;
    int bestDistance = INT_MAX;
    for (const QString& style : QFontDatabase::styles(family)) {
        // Weights end at 1000, so a wrong slant outweighs any difference of weight: for an upright
        // 400, an upright 900 scores 500 and an italic 400 scores 10000.
        const int distance = (QFontDatabase::italic(family, style) != italic ? 10000 : 0) +
                             qAbs(QFontDatabase::weight(family, style) - weight);
        // With a strict comparison, the style listed first wins a tie.
        if (distance < bestDistance) {
            best = style;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace

TFontDialog::TFontDialog(const QFont& font, const QColor& color, QWidget* parent)
    : QFontDialog(font, parent) {
    // The check boxes and lists are looked for among the dialog's child widgets, which a native
    // dialog would not have.
    setOption(QFontDialog::DontUseNativeDialog);
    colors_ = new QComboBox(this);
    colors_->setObjectName(QStringLiteral("colors"));
    int current = -1;
    for (const NamedColor& named : kColors) {
        QPixmap swatch(12, 12);
        swatch.fill(QColor(named.rgb));
        colors_->addItem(QIcon(swatch), QString::fromLatin1(named.name), QColor(named.rgb));
        // Alpha is compared too, so a half-transparent black gets an item of its own.
        if (QColor(named.rgb) == color) current = colors_->count() - 1;
    }
    if (current < 0) {
        // A colour not among the sixteen is kept as a choice of its own.
        colors_->addItem(color.name(), color);
        current = colors_->count() - 1;
    }
    colors_->setCurrentIndex(current);

    auto* label = new QLabel(QStringLiteral("Color:"), this);
    label->setBuddy(colors_);
    if (QGroupBox* effects = effectsBox(*this)) {
        effects->layout()->addWidget(label);
        effects->layout()->addWidget(colors_);
    } else if (layout() != nullptr) {
        layout()->addWidget(label);
        layout()->addWidget(colors_);
    }

    family_ = currentFont().family();
    italic_ = currentFont().italic();
    weight_ = currentFont().weight();
    connect(this, &QFontDialog::currentFontChanged, this, &TFontDialog::keepStyle);
}

void TFontDialog::keepStyle(const QFont& font) {
    // Selecting a style below makes the dialog report a font change from inside this call. That
    // nested call is left out, and the outer one records the result.
    if (keeping_) return;
    // Qt's dialog lists the families, the styles and the sizes, in that order.
    const QList<QListView*> lists = findChildren<QListView*>();
    if (font.family() != family_ && lists.size() >= 2) {
        QListView* styles = lists[1];
        const QString style = nearestStyle(font.family(), italic_, weight_);
        const QModelIndexList found = styles->model()->match(
            styles->model()->index(0, 0), Qt::DisplayRole, style, 1, Qt::MatchExactly);
        if (!found.isEmpty() && found.first() != styles->currentIndex()) {
            keeping_ = true;
            styles->setCurrentIndex(found.first());
            keeping_ = false;
        }
    }
    // Read from the dialog, not from `font`, which is out of date once another style has been
    // selected.
    family_ = currentFont().family();
    italic_ = currentFont().italic();
    weight_ = currentFont().weight();
}

QColor TFontDialog::color() const { return colors_->currentData().value<QColor>(); }

}  // namespace quibbet
