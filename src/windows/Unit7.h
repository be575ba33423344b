#pragma once

#include "platform/desktop/Skin.h"

#include <QWidget>

namespace zarvo::windows {

// The send-file window.
class TForm7 : public QWidget {
    Q_OBJECT
public:
    explicit TForm7(QWidget* parent = nullptr);

    desktop::Skin skin;  // made active by its opener
};

}  // namespace zarvo::windows
