// One media-server room, driven from C++ through the "voiceHost" channel object:
// commands arrive on its `command` signal and are answered with `settle`; room
// events go back as calls. Payloads cross as base64 so their bytes stay exact.
'use strict';
(function () {
  const LK = window.LivekitClient;
  const E = LK ? LK.RoomEvent : {};
  if (LK && LK.setLogLevel)
    LK.setLogLevel('warn');
  let host = null;
  let room = null;
  let leaving = false;
  const audio = new Map(); // track sid -> element

  function toBase64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }

  function fromBase64(text) {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i)
      bytes[i] = raw.charCodeAt(i);
    return bytes;
  }

  function errorText(e) {
    if (e && typeof e.message === 'string' && e.message)
      return e.message;
    return String(e);
  }

  function describe(p) {
    const pubs = Array.from(p.audioTrackPublications.values());
    return {
      identity: p.identity || '',
      name: p.name || '',
      speaking: !!p.isSpeaking,
      audioMuted: pubs.length ? !!pubs[0].isMuted : null,
    };
  }

  function report() {
    if (!room || !host)
      return;
    const local = room.localParticipant;
    host.participants(JSON.stringify({
      local: local && local.identity ? describe(local) : null,
      remotes: Array.from(room.remoteParticipants.values()).map(describe),
    }));
  }

  function attach(track, publication) {
    if (track.kind !== 'audio' || audio.has(publication.trackSid))
      return;
    const element = track.attach();
    document.body.appendChild(element);
    audio.set(publication.trackSid, element);
  }

  function detach(track, publication) {
    const element = audio.get(publication.trackSid);
    if (!element)
      return;
    track.detach(element);
    element.remove();
    audio.delete(publication.trackSid);
  }

  function makeRoom() {
    const r = new LK.Room({ adaptiveStream: false, dynacast: false });
    r.on(E.DataReceived, (payload, participant, kind, topic) => {
      if (r === room)
        host.data(toBase64(payload), topic || '', participant && participant.identity ? participant.identity : '');
    });
    r.on(E.Disconnected, () => {
      if (r === room && !leaving)
        host.disconnected();
    });
    r.on(E.TrackSubscribed, (track, publication) => { attach(track, publication); report(); });
    r.on(E.TrackUnsubscribed, (track, publication) => { detach(track, publication); report(); });
    for (const name of ['ParticipantConnected', 'ParticipantDisconnected', 'ActiveSpeakersChanged', 'TrackPublished',
                        'TrackUnpublished', 'TrackMuted', 'TrackUnmuted', 'LocalTrackPublished',
                        'LocalTrackUnpublished', 'ParticipantNameChanged', 'Reconnected']) {
      if (E[name])
        r.on(E[name], () => { if (r === room) report(); });
    }
    return r;
  }

  const commands = {
    async connect(args) {
      room = makeRoom();
      leaving = false;
      await room.connect(args.url, args.token, { autoSubscribe: true });
      report();
    },
    async microphone(args) {
      if (!room)
        throw new Error('not connected');
      await room.localParticipant.setMicrophoneEnabled(!!args.enabled);
      report();
    },
    async publish(args) {
      if (!room)
        throw new Error('not connected');
      await room.localParticipant.publishData(fromBase64(args.payload), { reliable: !!args.reliable, topic: args.topic });
    },
    async disconnect() {
      if (!room)
        return;
      leaving = true;
      await room.disconnect();
    },
  };

  function run(id, name, args) {
    const command = commands[name];
    if (!command) {
      host.settle(id, false, 'unknown command ' + name);
      return;
    }
    Promise.resolve()
      .then(() => command(args || {}))
      .then(() => host.settle(id, true, ''), (e) => host.settle(id, false, errorText(e)));
  }

  new QWebChannel(qt.webChannelTransport, (channel) => {
    host = channel.objects.voiceHost;
    host.command.connect(run);
    host.ready(LK && typeof LK.version === 'string' ? LK.version : '', window.isSecureContext === true);
  });
})();
