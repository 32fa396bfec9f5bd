#include "form.h"

#include "accessible.h"
#include "nativewindow.h"
#include "paint.h"
#include "preparation.h"
#include "forms/runtime.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QPainter>
#include <QTimer>

#include <utility>

namespace forms {

Form::Form(const FormDesc &desc)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), FormBase(desc), m_desc(desc)
{
    installAccessibleFactory();
    setObjectName(QString::fromLatin1(desc.name));
    // paintEvent() covers the whole window.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setWindowTitle(QString());
    // Reading the icon loads Qt's image plugins; the first frame does not wait.
    if (desc.icon != PictureId::None)
        afterFirstFrame([this] { setWindowIcon(QIcon(resourcePath(m_desc.icon))); });
    const QSize inside(toPixels(desc.clientWidth), toPixels(desc.clientHeight));
    setFixedSize(inside + QSize(2 * FrameWidth, 2 * FrameWidth));
    m_inside = new Container(*this, nullptr, this);
    m_inside->setGeometry(QRect(QPoint(FrameWidth, FrameWidth), inside));
    m_inside->build(desc.children);
}

Form::~Form() = default;

QColor Form::backColor() const
{
    return toColor(m_desc.backColor, palette());
}

QStringList Form::boundHandlers() const
{
    QStringList names;
    for (const std::string &name : m_model.boundHandlers())
        names.append(QString::fromStdString(name));
    return names;
}

std::uintptr_t Form::hWnd()
{
    return std::uintptr_t(winId());
}

QList<Control *> Form::tabOrder() const
{
    const std::vector<Control *> order = m_model.tabOrder();
    return QList<Control *>(order.begin(), order.end());
}

bool Form::canTakeFocus(const Control &control)
{
    const QWidget *widget = control.widget();
    return widget && widget->isVisible() && widget->isEnabled();
}

bool Form::focusNextPrevChild(bool next)
{
    const KeyAction action = keyAction(Key::Tab, KeyModifiers{.shift = !next}, std::nullopt, false);
    const QWidget *focus = QApplication::focusWidget();
    const Control *from = m_model.focusControl([focus](const Control &c) { return focus && c.widget() == focus; },
                                               [focus](const Control &c) { return focus && c.widget() && c.widget()->isAncestorOf(focus); });
    if (Control *to = m_model.nextFocus(from, action == KeyAction::FocusNext, canTakeFocus))
        to->widget()->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void Form::showStartWindow()
{
    prepareTopLevelWindow(*this);
    m_shown = true;
    show();
    if (Control *first = m_model.nextFocus(nullptr, true, canTakeFocus))
        first->widget()->setFocus(Qt::OtherFocusReason);
}

void Form::afterFirstFrame(std::function<void()> task)
{
    if (m_painted)
        QTimer::singleShot(0, this, std::move(task));
    else
        m_afterFirstFrame.push_back(std::move(task));
}

void Form::paintEvent(QPaintEvent *)
{
    // The fixed dialog frame: a raised 2-pixel edge and a line of button face.
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    drawEdge(painter, rect(), palette(), Edge::RaisedPanel);

    // The frame reaches the screen when this paint ends; the tasks run after.
    if (!m_painted) {
        m_painted = true;
        QTimer::singleShot(0, this, [tasks = std::exchange(m_afterFirstFrame, {})] {
            for (const auto &task : tasks)
                task();
        });
    }
}

void Form::closeEvent(QCloseEvent *event)
{
    event->accept();
    Runtime::instance().end();
}

} // namespace forms
