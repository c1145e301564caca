// An independent client (npm atem-connection) against the loopback switcher: connect, read the
// program input, change it, run an auto transition and put a downstream key on air. Any error
// event, any unexpected state or the deadline fails the run. Usage: node atem-connection-peer.mjs PORT
import atemConnection from 'atem-connection';

const { Atem } = atemConnection;
const port = Number(process.argv[2]);
const deadlineMs = 60000;

function fail(message) {
  console.error(`FAIL: ${message}`);
  process.exit(1);
}

const atem = new Atem({ disableMultithreaded: true });
atem.on('error', (e) => fail(`error event: ${e}`));
let isConnected = false;
atem.on('info', (m) => {
  console.log(`info: ${m}`);
  // The first connect logs a reconnect too; once connected, one means the session was lost.
  if (isConnected && m === 'reconnect') fail('the connection was restarted');
});
atem.on('disconnected', () => fail('disconnected'));
const timer = setTimeout(() => fail('deadline passed'), deadlineMs);

// Resolves once `condition(state, paths)` holds after a state change (or at once).
function until(label, condition) {
  return new Promise((resolve) => {
    if (atem.state && condition(atem.state, [])) return resolve();
    const listener = (state, paths) => {
      if (condition(state, paths)) {
        atem.off('stateChanged', listener);
        resolve();
      }
    };
    atem.on('stateChanged', listener);
    console.log(`waiting for ${label}`);
  });
}

const me = (state) => state.video.mixEffects[0];

const connected = new Promise((resolve) => atem.once('connected', resolve));
await atem.connect('127.0.0.1', port);
await connected;
isConnected = true;
const state = atem.state;
console.log(`connected: ${state.info.productIdentifier}, protocol ${state.info.apiVersion}`);
if (state.info.productIdentifier !== 'Caldrane Loopback Switcher') fail(`product ${state.info.productIdentifier}`);
if (me(state).programInput !== 1) fail(`program input ${me(state).programInput}`);
if (me(state).previewInput !== 2) fail(`preview input ${me(state).previewInput}`);
if (state.inputs[1]?.longName !== 'Camera 1') fail(`input 1 is ${state.inputs[1]?.longName}`);
if (state.video.downstreamKeyers.length !== 2) fail(`${state.video.downstreamKeyers.length} downstream keys`);

await atem.changeProgramInput(3);
await until('program 3', (s) => me(s).programInput === 3);
console.log('program 3');

const positions = [];
atem.on('stateChanged', (s, paths) => {
  if (paths.some((p) => p.startsWith('video.mixEffects.0.transitionPosition')) && me(s).transitionPosition.inTransition)
    positions.push(me(s).transitionPosition.handlePosition);
});
await atem.autoTransition();
await until('the auto transition to end', (s) => me(s).programInput === 2 && !me(s).transitionPosition.inTransition);
if (positions.length < 2) fail(`${positions.length} positions seen during the transition`);
for (let i = 1; i < positions.length; ++i)
  if (positions[i] < positions[i - 1]) fail(`positions fell: ${positions.join(' ')}`);
if (me(atem.state).previewInput !== 3) fail(`preview after the transition ${me(atem.state).previewInput}`);
console.log(`auto transition: ${positions.length} positions, program 2, preview 3`);

await atem.setDownstreamKeyOnAir(true, 0);
await until('key 1 on air', (s) => s.video.downstreamKeyers[0]?.onAir === true);
console.log('key 1 on air');

clearTimeout(timer);
isConnected = false;
atem.removeAllListeners('disconnected');
await atem.disconnect();
await atem.destroy();
console.log('OK');
process.exit(0);
