#pragma once

#include "platform/desktop/Skin.h"

#include <QWidget>

namespace zarvo::windows {

// The news window.
class TForm5 : public QWidget {
    Q_OBJECT
public:
    explicit TForm5(QWidget* parent = nullptr);

    desktop::Skin skin;  // made active by its opener
};

}  // namespace zarvo::windows
