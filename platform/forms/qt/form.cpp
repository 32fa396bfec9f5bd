#include "form.h"

#include "nativewindow.h"
#include "paint.h"
#include "forms/runtime.h"

#include <QCloseEvent>
#include <QIcon>
#include <QPainter>
#include <QTimer>

#include <utility>

namespace forms {

Form::Form(const FormDesc &desc)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_desc(desc), m_events(desc)
{
    setObjectName(QString::fromLatin1(desc.name));
    // paintEvent() covers the whole window.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setWindowTitle(QString());
    // Reading the icon loads Qt's image plugins; the first frame does not wait.
    if (desc.icon)
        afterFirstFrame([this] { setWindowIcon(QIcon(QString::fromLatin1(m_desc.icon))); });
    const QSize inside(toPixels(desc.clientWidth), toPixels(desc.clientHeight));
    setFixedSize(inside + QSize(2 * FrameWidth, 2 * FrameWidth));
    m_inside = new Container(*this, nullptr, this);
    m_inside->setGeometry(QRect(QPoint(FrameWidth, FrameWidth), inside));
    m_inside->build(desc.children);
    setUpTabOrder();
}

Form::~Form() = default;

QColor Form::backColor() const
{
    return toColor(m_desc.backColor, palette());
}

void Form::bind(std::string_view handlerName, std::function<void()> handler)
{
    bind(handlerName, [h = std::move(handler)](const MouseArgs &) { h(); });
}

QStringList Form::boundHandlers() const
{
    QStringList names;
    for (const std::string &name : m_events.names())
        names.append(QString::fromStdString(name));
    return names;
}

Control *Form::findControl(const QString &name) const
{
    return m_controls.value(name);
}

Control &Form::control(const QString &name) const
{
    if (Control *c = findControl(name))
        return *c;
    throw RuntimeError(Errors::ObjectRequired, "Object required");
}

std::uintptr_t Form::hWnd()
{
    return std::uintptr_t(winId());
}

void Form::registerControl(Control &control)
{
    m_controls.insert(control.name(), &control);
    m_inDescriptionOrder.push_back(&control);
}

QList<Control *> Form::tabOrder() const
{
    const std::vector<Control *> order = forms::tabOrder(m_inDescriptionOrder);
    return QList<Control *>(order.begin(), order.end());
}

void Form::setUpTabOrder()
{
    const QList<Control *> order = tabOrder();
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1]->widget(), order[i]->widget());
}

void Form::raiseEvent(Control &control, Event event, const MouseArgs &args)
{
    m_events.raise(control.desc().name, event, args);
}

void Form::showStartWindow()
{
    prepareTopLevelWindow(*this);
    show();
    for (Control *c : tabOrder()) {
        if (c->isVisible()) {
            c->widget()->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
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
