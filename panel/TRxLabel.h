// SPDX-License-Identifier: MIT
// A value caption: its own background colour (from the form), text centred both ways and
// wrapped, drawn flat with no shadow and no frame.
#pragma once

#include <QLabel>

class TRxLabel : public QLabel {
    Q_OBJECT

public:
    explicit TRxLabel(QWidget* parent = nullptr) : QLabel(parent) {
        setAlignment(Qt::AlignCenter);
        setWordWrap(true);
        setAutoFillBackground(true);
    }
};
