#pragma once
// A tile server on 127.0.0.1 for the Leaflet page: answers every GET with one small PNG and
// keeps each request's target and headers, so that a test sees what the map sends.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <memory>

namespace apptest {

struct TileRequest {
  QByteArray target;
  QMap<QByteArray, QByteArray> headers;  // names in lower case
};

class TileServer : public QObject {
 public:
  TileServer();
  // "http://127.0.0.1:PORT/tiles/{z}/{x}/{y}.png"
  QString TileUrl() const;
  const QList<TileRequest>& Requests() const { return fRequests; }

  // A tile address on a port where nothing listens: the map's "no network".
  static QString ClosedTileUrl();

 private:
  void Serve(QTcpSocket* socket);

  QTcpServer fServer;
  QByteArray fPng;
  QList<TileRequest> fRequests;
};

}  // namespace apptest
