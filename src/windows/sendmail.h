#pragma once

#include "platform/desktop/Skin.h"

#include <QWidget>

namespace zarvo::windows {

// The compose window.
class TForm6 : public QWidget {
    Q_OBJECT
public:
    explicit TForm6(QWidget* parent = nullptr);

    desktop::Skin skin;  // made active by its openers
};

}  // namespace zarvo::windows
