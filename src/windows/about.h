#pragma once

#include "platform/desktop/Skin.h"

#include <QWidget>

namespace zarvo::windows {

// The about window.
class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);

    desktop::Skin skin;  // no file of its own: the opener copies the main window's
};

}  // namespace zarvo::windows
