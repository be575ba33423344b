#pragma once

#include "desktop/Skin.h"

#include <QWidget>

class QLabel;

namespace zarvo::windows {

// The about window: the artwork and nothing else. Its close box hides it.
class AboutWindow : public QWidget {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* parent = nullptr);

    desktop::Skin skin;  // no file of its own: the opener copies the main window's

private:
    QLabel* artwork = nullptr;
};

}  // namespace zarvo::windows
