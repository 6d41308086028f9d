// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

class QWebSocket;

// A client of OBS's obs-websocket server (protocol 5), as a stream deck or a
// script talks to it: it answers the server's Hello with its password,
// subscribes to vendors' events, calls Tandrel's requests and keeps what
// comes back. Runs on the driver's thread, never blocking it.
class WebSocketClient : public QObject {
public:
	explicit WebSocketClient(const QString &password, QObject *parent = nullptr);
	~WebSocketClient() override;

	void open(int port);
	bool isIdentified() const { return identified; }
	bool isClosed() const { return closed; }
	int closeCode() const { return code; }
	QString closeReason() const { return reason; }

	// Calls Tandrel's request `type`; `id` names it in `answers`.
	void call(const QString &id, const QString &type, const QJsonObject &data = QJsonObject());
	// Calls Tandrel's requests in one batch, each {id, type} without data;
	// each answer is kept under its own id. `executionType` is the
	// protocol's: 1 runs them on OBS's graphics thread, one per frame
	// (SerialFrame).
	void callBatch(const QString &id, const QList<QPair<QString, QString>> &calls, int executionType);
	// Hands what was sent to the system now, not at the next turn of the event loop.
	void flush();
	// The request's status from obs-websocket and Tandrel's answer, once in.
	bool answered(const QString &id) const { return answers.contains(id); }
	QJsonObject answer(const QString &id) const
	{
		return answers.value(id)
			.value(QStringLiteral("responseData"))
			.toObject()
			.value(QStringLiteral("responseData"))
			.toObject();
	}
	bool requestSucceeded(const QString &id) const;
	// Tandrel's events in arrival order: {"eventType", "eventData"}.
	const QList<QJsonObject> &events() const { return vendorEvents; }

private:
	void onMessage(const QString &text);
	void send(int op, const QJsonObject &data);

	QWebSocket *socket;
	QString password;
	bool identified = false;
	bool closed = false;
	int code = 0;
	QString reason;
	QHash<QString, QJsonObject> answers;
	QList<QJsonObject> vendorEvents;
};
