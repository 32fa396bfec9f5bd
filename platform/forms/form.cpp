#include "form.h"

#include "nativewindow.h"
#include "paint.h"
#include "runtime.h"

#include <QCloseEvent>
#include <QIcon>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace forms {

Form::Form(const FormDesc &desc)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_desc(desc)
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

void Form::bind(const QString &handlerName, Handler handler)
{
    // A handler whose name matches no event of the window would never run: a
    // mistyped name is a fault in the program, found as the window is built.
    const qsizetype separator = handlerName.lastIndexOf(u'_');
    const QString event = handlerName.mid(separator + 1);
    const Control *control = separator > 0 ? findControl(handlerName.left(separator)) : nullptr;
    if (!control || control->kind() == Kind::Shape
        || (event != QLatin1String("Click") && event != QLatin1String("MouseMove")))
        throw std::invalid_argument("no event of the window is named " + handlerName.toStdString());
    m_handlers.insert(handlerName, std::move(handler));
}

void Form::bind(const QString &handlerName, std::function<void()> handler)
{
    bind(handlerName, [h = std::move(handler)](const MouseArgs &) { h(); });
}

Control *Form::findControl(const QString &name) const
{
    return m_controls.value(name);
}

Control &Form::control(const QString &name) const
{
    if (Control *c = findControl(name))
        return *c;
    throw RuntimeError(Errors::ObjectRequired, QStringLiteral("Object required"));
}

quintptr Form::hWnd()
{
    return quintptr(winId());
}

void Form::registerControl(Control &control)
{
    m_controls.insert(control.name(), &control);
    m_inBuildOrder.push_back(&control);
}

QList<Control *> Form::tabOrder() const
{
    QList<Control *> order;
    for (Control *c : m_inBuildOrder) {
        if (isWindowed(c->kind()))
            order.append(c);
    }
    // Equal tab indexes keep the order in which the description lists them.
    std::stable_sort(order.begin(), order.end(), [](const Control *a, const Control *b) {
        return a->desc().tabIndex.value_or(INT_MAX) < b->desc().tabIndex.value_or(INT_MAX);
    });
    return order;
}

void Form::setUpTabOrder()
{
    const QList<Control *> order = tabOrder();
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1]->widget(), order[i]->widget());
}

void Form::raiseEvent(Control &control, Event event, const MouseArgs &args)
{
    const QString handlerName = control.name() + (event == Event::Click ? QStringLiteral("_Click") : QStringLiteral("_MouseMove"));
    const auto it = m_handlers.constFind(handlerName);
    if (it == m_handlers.constEnd())
        return;
    const Handler handler = it.value();
    Runtime::instance().dispatch([&] { handler(args); });
}

void Form::showStartWindow()
{
    prepareToolWindow(*this);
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
