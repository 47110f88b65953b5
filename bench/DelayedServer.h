#pragma once

#include <QByteArray>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <utility>

// A local web server for the benchmarks: answers every request on a kept-alive connection
// after the delay, with the page that `body` makes at the moment of answering.
class TDelayedServer : public QTcpServer
{
public:
    TDelayedServer(int delayMs, std::function<QByteArray()> body)
        : m_delay(delayMs)
        , m_body(std::move(body))
    { }

    // The address of the benchmark's page `n` on this server.
    QString PageUrl(int n) const
    {
        return QStringLiteral("http://%1:%2/page/%3")
                .arg(serverAddress().toString())
                .arg(serverPort())
                .arg(n);
    }

protected:
    void incomingConnection(qintptr handle) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        auto *buffer = new QByteArray;
        connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
            delete buffer;
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            int end;
            while ((end = buffer->indexOf("\r\n\r\n")) >= 0) {
                buffer->remove(0, end + 4);
                QTimer::singleShot(m_delay, socket, [this, socket] {
                    const QByteArray body = m_body();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                });
            }
        });
    }

private:
    int m_delay;
    std::function<QByteArray()> m_body;
};
