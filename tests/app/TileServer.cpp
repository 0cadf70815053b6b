/*
 * Answers every complete HTTP request on loopback with the same flat-coloured PNG and records its
 * target and headers. The constructor encodes the tile once, then listens; from there the Qt event
 * loop drives everything, passing each socket's incoming data to Serve.
 */
#include "tests/app/TileServer.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTcpSocket>

namespace apptest {

TileServer::TileServer() {
  QImage tile(256, 256, QImage::Format_RGB32);
  tile.fill(QColor(170, 211, 223));
  QBuffer buffer(&fPng);
  buffer.open(QIODevice::WriteOnly);
  tile.save(&buffer, "PNG");
  fServer.listen(QHostAddress::LocalHost);
  connect(&fServer, &QTcpServer::newConnection, this, [this] {
    // One signal may stand for several waiting connections, so the queue is drained.
    while (QTcpSocket* socket = fServer.nextPendingConnection()) {
      connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Serve(socket); });
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
}

QString TileServer::TileUrl() const {
  return QStringLiteral("http://127.0.0.1:%1/tiles/{z}/{x}/{y}.png").arg(fServer.serverPort());
}

// The system picks a free port; once the probe closes, connections there are refused unless
// another process takes it.
QString TileServer::ClosedTileUrl() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost);
  const quint16 port = probe.serverPort();
  probe.close();
  return QStringLiteral("http://127.0.0.1:%1/tiles/{z}/{x}/{y}.png").arg(port);
}

void TileServer::Serve(QTcpSocket* socket) {
  // Requests are small and come whole; keep-alive connections carry one after another.
  QByteArray pending = socket->property("pending").toByteArray() + socket->readAll();
  for (;;) {
    // Without the blank line the headers are incomplete, so the bytes wait in the socket's
    // property for the next readyRead.
    const qsizetype end = pending.indexOf("\r\n\r\n");
    if (end < 0) {
      break;
    }
    const QList<QByteArray> lines = pending.left(end).split('\n');
    pending.remove(0, end + 4);
    TileRequest request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon > 0) {
        request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                               lines[i].mid(colon + 1).trimmed());
      }
    }
    fRequests.append(request);
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                  QByteArray::number(fPng.size()) + "\r\n\r\n" + fPng);
  }
  socket->setProperty("pending", pending);
}

}  // namespace apptest
