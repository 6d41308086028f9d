// SPDX-License-Identifier: GPL-2.0-or-later
#include "websocket-client.hpp"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QWebSocket>

namespace {

// The protocol's message kinds.
constexpr int opHello = 0;
constexpr int opIdentify = 1;
constexpr int opIdentified = 2;
constexpr int opEvent = 5;
constexpr int opRequest = 6;
constexpr int opRequestResponse = 7;
constexpr int opRequestBatch = 8;
constexpr int opRequestBatchResponse = 9;
// EventSubscription::Vendors.
constexpr int vendorEventsSubscription = 1 << 9;

// Returns the digest as Base64 text, 44 characters for 32 bytes, because the authentication hashes
// that text again rather than the raw digest.
QByteArray sha256Base64(const QByteArray &text)
{
	return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toBase64();
}

} // namespace

WebSocketClient::WebSocketClient(const QString &secret, QObject *parent)
    : QObject(parent), socket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this)), password(secret)
{
	connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) { onMessage(text); });
	// The code and reason are copied when the connection ends, so the getters don't depend on the
	// socket's later state. `identified` is not reset here, so it stays true after a close that
	// follows a successful login.
	connect(socket, &QWebSocket::disconnected, this, [this]() {
		closed = true;
		code = int(socket->closeCode());
		reason = socket->closeReason();
	});
}

WebSocketClient::~WebSocketClient()
{
	// Drops the connection without a closing handshake. Doing it in the destructor's body matters:
	// a disconnected signal raised here still finds the members its handler writes to. The socket
	// itself is a child object and is deleted later, by QObject's destructor.
	socket->abort();
}

void WebSocketClient::open(int port)
{
	socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
}

// An unknown id yields an empty object, and each missing key then falls through to false. So false
// means either refused or not answered yet; answered() tells the two apart.
bool WebSocketClient::requestSucceeded(const QString &id) const
{
	return answers.value(id)
		.value(QStringLiteral("requestStatus"))
		.toObject()
		.value(QStringLiteral("result"))
		.toBool();
}

namespace {

// The type and data keys occur on two levels: the outer pair addresses the server's
// CallVendorRequest, the inner pair the vendor's own request. Answers are nested the same way,
// which is why answer() unwraps responseData twice.
QJsonObject vendorRequest(const QString &id, const QString &type, const QJsonObject &data)
{
	const QJsonObject vendorCall{{QStringLiteral("vendorName"), QStringLiteral("tandrel")},
				     {QStringLiteral("requestType"), type},
				     {QStringLiteral("requestData"), data}};
	return {{QStringLiteral("requestType"), QStringLiteral("CallVendorRequest")},
		{QStringLiteral("requestId"), id},
		{QStringLiteral("requestData"), vendorCall}};
}

} // namespace

// Returns without waiting; the answer arrives through onMessage(). Reusing an id overwrites its
// earlier answer, and answered() would be true for it at once.
void WebSocketClient::call(const QString &id, const QString &type, const QJsonObject &data)
{
	send(opRequest, vendorRequest(id, type, data));
}

void WebSocketClient::callBatch(const QString &id, const QList<QPair<QString, QString>> &calls, int executionType)
{
	QJsonArray requests;
	for (const auto &[callId, type] : calls)
		requests.append(vendorRequest(callId, type, {}));
	// The batch's own id is never stored in `answers`, so wait for the ids of the calls in it.
	send(opRequestBatch, {{QStringLiteral("requestId"), id},
			      {QStringLiteral("executionType"), executionType},
			      {QStringLiteral("requests"), requests}});
}

void WebSocketClient::flush()
{
	socket->flush();
}

void WebSocketClient::send(int op, const QJsonObject &data)
{
	const QJsonObject message{{QStringLiteral("op"), op}, {QStringLiteral("d"), data}};
	socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void WebSocketClient::onMessage(const QString &text)
{
	const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
	const QJsonObject data = message.value(QStringLiteral("d")).toObject();
	// Text that is not a JSON object leaves `message` empty. The default of -1 then matters, since
	// 0 would be taken for a Hello.
	switch (message.value(QStringLiteral("op")).toInt(-1)) {
	case opHello: {
		QJsonObject identify{{QStringLiteral("rpcVersion"), 1},
				     {QStringLiteral("eventSubscriptions"), vendorEventsSubscription}};
		const QJsonObject challenge = data.value(QStringLiteral("authentication")).toObject();
		// The server sends a challenge only when it requires a password; without one, Identify
		// goes out with no authentication field.
		if (!challenge.isEmpty()) {
			// base64(sha256(base64(sha256(password + salt)) + challenge))
			const QByteArray secret = sha256Base64(
				password.toUtf8() + challenge.value(QStringLiteral("salt")).toString().toUtf8());
			identify.insert(
				QStringLiteral("authentication"),
				QString::fromLatin1(sha256Base64(
					secret + challenge.value(QStringLiteral("challenge")).toString().toUtf8())));
		}
		send(opIdentify, identify);
		break;
	}
	case opIdentified:
		identified = true;
		break;
	case opEvent:
		if (data.value(QStringLiteral("eventType")).toString() == QStringLiteral("VendorEvent")) {
			const QJsonObject event = data.value(QStringLiteral("eventData")).toObject();
			if (event.value(QStringLiteral("vendorName")).toString() == QStringLiteral("tandrel"))
				vendorEvents.append(event);
		}
		break;
	case opRequestResponse:
		answers.insert(data.value(QStringLiteral("requestId")).toString(), data);
		break;
	case opRequestBatchResponse:
		// Each result has the shape of a single response, so storing it by its requestId lets
		// answer() and requestSucceeded() serve both ways of calling.
		for (const QJsonValue &result : data.value(QStringLiteral("results")).toArray())
			answers.insert(result.toObject().value(QStringLiteral("requestId")).toString(),
				       result.toObject());
		break;
	default:
		break;
	}
}
