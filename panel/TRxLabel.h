// SPDX-License-Identifier: MIT
// A value caption: its own background colour (from the form), text centred both ways and
// wrapped, drawn flat with no shadow and no frame; grey while what it shows is not current.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPalette>

#include "core/form.h"
#include "panel/form_look.h"

class TRxLabel : public QLabel {
    Q_OBJECT

public:
    explicit TRxLabel(QWidget* parent = nullptr) : QLabel(parent) {
        setAlignment(Qt::AlignCenter);
        setWordWrap(true);
        setAutoFillBackground(true);
    }

    // Dims the text, or gives it back its own colour.
    void SetStale(bool stale) {
        if (stale == stale_) {
            return;
        }
        QPalette look = palette();
        if (stale) {
            lit_ = look.color(QPalette::WindowText);
        }
        look.setColor(QPalette::WindowText, stale ? panel::Colour(core::form::kStaleText) : lit_);
        setPalette(look);
        stale_ = stale;
    }
    bool Stale() const { return stale_; }

private:
    bool stale_ = false;
    QColor lit_;  // the colour the form gave it
};
