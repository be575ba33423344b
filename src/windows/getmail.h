#pragma once

#include "platform/desktop/Skin.h"

#include <QWidget>

namespace zarvo::windows {

// The mail reader.
class TForm8 : public QWidget {
    Q_OBJECT
public:
    explicit TForm8(QWidget* parent = nullptr);

    desktop::Skin skin;  // made active by its opener
};

}  // namespace zarvo::windows
