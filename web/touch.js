// SPDX-License-Identifier: GPL-2.0-or-later
//
// The page on a touch screen, where nobody has a keyboard until a field
// brings up the phone's own. A tap on the picture goes on wherever any key
// does; the game's typed questions (the count, the mode, the winning score,
// the names) each get a field of their own; and each worm played here gets
// controls to turn it (and fire, in attack mode), large enough for thumbs.
// The controls are a pad of the page's own (platform/backends/web.cpp
// numbers it as it numbers pads), so what the game, a recording and a host
// see are pad codes in the one stream of keys; the fields' answers are keys
// as typed.
'use strict';
(function() {
  var body = document.body;
  var panel = document.getElementById('touch');
  var ask = document.getElementById('ask');
  var askLabel = document.getElementById('ask-label');
  var answer = document.getElementById('answer');
  var askKeys = document.getElementById('ask-keys');
  var askKeysLabel = document.getElementById('ask-keys-label');
  var sets = document.getElementById('sets');
  var stage = document.getElementById('stage');

  // What the backend's presses are: set * 4 + control.
  var kClockwise = 0, kCounterclockwise = 1, kFire = 2, kTap = 3;
  var kBindings = ['turn clockwise', 'turn counterclockwise', 'fire'];
  var kSigns = ['\u21bb', '\u21ba', '\u2716'];
  // The questions that take typed answers (platform/backend.h's Asking):
  // what the field says, the phone keyboard it asks for, and how the
  // answer goes to the game.
  var kAsked = {
    1: {label: 'How many worms? (1 to 4)', input: 'numeric', most: 1, enter: true},
    2: {label: 'Attack mode? a for attack, empty for standard', input: 'text', most: 1,
        enter: false},
    3: {label: 'The winning score', input: 'numeric', most: 6, enter: true},
    4: {label: 'Name of player N (up to 8)', input: 'text', most: 8, enter: true},
  };
  var kKey = 5, kKeysAgain = 6;
  var attack = false;

  function touching() { return body.dataset.touch === 'on'; }

  // A page that watches a host's match sends nothing: it has no controls.
  var watching = new URLSearchParams(location.search).has('watch');

  function turnOn() {
    if (touching() || watching) return;
    body.dataset.touch = 'on';
    panel.hidden = false;
  }
  if (navigator.maxTouchPoints > 0 || (window.matchMedia && matchMedia('(pointer: coarse)').matches)) {
    turnOn();
  }
  window.addEventListener('touchstart', turnOn, {passive: true, capture: true});

  function press(set, control) {
    if (typeof Module.wormTouch === 'function') Module.wormTouch(set * 4 + control);
  }

  // A tap on the picture: a key where any key goes on (and a key nowhere
  // else: its code is no worm's).
  stage.addEventListener('pointerdown', function(event) {
    if (event.pointerType !== 'touch') return;
    event.preventDefault();
    press(0, kTap);
  });

  // The controls of player `player`'s worm, made the first time it is
  // asked for a key.
  function setOf(player) {
    var set = sets.querySelector('[data-set="' + (player - 1) + '"]');
    if (set) return set;
    set = document.createElement('div');
    set.className = 'set';
    set.dataset.set = String(player - 1);
    var name = document.createElement('span');
    name.textContent = 'Worm ' + player;
    set.appendChild(name);
    [kCounterclockwise, kFire, kClockwise].forEach(function(control) {
      var button = document.createElement('button');
      button.type = 'button';
      button.dataset.control = String(control);
      button.textContent = kSigns[control];
      button.setAttribute('aria-label', 'worm ' + player + ': ' + kBindings[control]);
      if (control === kFire) button.hidden = !attack;
      button.addEventListener('pointerdown', function(event) {
        event.preventDefault();
        press(player - 1, control);
      });
      // Neither a click nor the focus: the keyboard stays the game's.
      button.addEventListener('click', function(event) { event.preventDefault(); });
      set.appendChild(button);
    });
    // In seat order.
    var after = Array.prototype.find.call(sets.children, function(other) {
      return Number(other.dataset.set) > player - 1;
    });
    sets.insertBefore(set, after || null);
    return set;
  }

  function showFire() {
    sets.querySelectorAll('[data-control="' + kFire + '"]').forEach(function(button) {
      button.hidden = !attack;
    });
  }

  var asked = null;
  ask.addEventListener('submit', function(event) {
    event.preventDefault();
    if (!asked) return;
    var text = Array.from(answer.value).slice(0, asked.most).join('');
    var keys = Array.from(text).map(function(c) { return {code: '', key: c}; });
    // An empty mode is standard mode: any key but a, here Enter.
    if (asked.enter || keys.length === 0) keys.push({code: 'Enter', key: 'Enter'});
    if (asked.input === 'numeric' && text === '') return;
    if (typeof Module.wormType !== 'function') return;
    if (Module.wormType(keys)) answer.value = '';
    answer.blur();
  });
  var keysAgain = document.getElementById('keys-again');
  var keysGoOn = document.getElementById('keys-go-on');
  keysAgain.addEventListener('click', function() {
    if (typeof Module.wormType === 'function') Module.wormType([{code: 'KeyV', key: 'v'}]);
  });
  keysGoOn.addEventListener('click', function() {
    press(0, kTap);
  });

  Module.onAsking = function(what, player, binding, attackMode) {
    attack = attackMode;
    showFire();
    sets.querySelectorAll('button.wanted').forEach(function(b) { b.classList.remove('wanted'); });
    asked = kAsked[what] || null;
    ask.hidden = asked === null;
    if (asked) {
      askLabel.textContent = asked.label.replace('N', String(player));
      answer.inputMode = asked.input;
      answer.maxLength = asked.most;
      answer.value = '';
    }
    askKeys.hidden = what !== kKeysAgain && !(what === kKey && touching());
    keysAgain.hidden = keysGoOn.hidden = what !== kKeysAgain;
    if (what === kKeysAgain) askKeysLabel.textContent = 'Player ' + player + "'s keys:";
    if (what === kKey && touching()) {
      var set = setOf(player);
      var wanted = set.querySelector('[data-control="' + binding + '"]');
      if (wanted) wanted.classList.add('wanted');
      askKeysLabel.textContent = 'Player ' + player + ': tap ' + kSigns[binding] + ' to ' +
                                 kBindings[binding] + ' (or press a key).';
    }
    body.dataset.asking = String(what);
  };
})();
