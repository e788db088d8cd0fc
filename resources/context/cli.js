// A small command line for the page side of Ombrel, meant for the web inspector's console:
//
//   ombrelCli.run('notify "Build finished" --body "All tests passed"')
//
// It splits a command line the way a POSIX shell would (single and double quotes, backslash
// escapes), turns "--name value" pairs into named arguments and hands the command to the page
// bridge. Every native call still goes through the bridge, so the permissions that apply to the
// page apply to the console as well; the helper grants nothing of its own.
(function () {
  'use strict';
  if (window.ombrelCli) {
    return;
  }

  // Splits a command line into words. Throws on an unterminated quote so that a typing error
  // never turns into a call with half an argument.
  function split(line) {
    const words = [];
    let word = '';
    let inWord = false;
    let quote = null;
    for (let i = 0; i < line.length; i++) {
      const c = line[i];
      if (quote === "'") {
        if (c === "'") {
          quote = null;
        } else {
          word += c;
        }
      } else if (c === '\\') {
        i++;
        if (i >= line.length) {
          throw new SyntaxError('trailing backslash');
        }
        word += line[i];
        inWord = true;
      } else if (quote === '"') {
        if (c === '"') {
          quote = null;
        } else {
          word += c;
        }
      } else if (c === '"' || c === "'") {
        quote = c;
        inWord = true;
      } else if (/\s/.test(c)) {
        if (inWord) {
          words.push(word);
          word = '';
          inWord = false;
        }
      } else {
        word += c;
        inWord = true;
      }
    }
    if (quote !== null) {
      throw new SyntaxError('unterminated ' + quote + ' quote');
    }
    if (inWord) {
      words.push(word);
    }
    return words;
  }

  // Separates positional words from "--name value" and "--flag" options.
  function parse(words) {
    const positional = [];
    const named = {};
    for (let i = 0; i < words.length; i++) {
      const w = words[i];
      if (w.startsWith('--') && w.length > 2) {
        const name = w.slice(2);
        const next = words[i + 1];
        if (next === undefined || next.startsWith('--')) {
          named[name] = true;
        } else {
          named[name] = next;
          i++;
        }
      } else {
        positional.push(w);
      }
    }
    return {positional, named};
  }

  function bridge() {
    const shell = window.__SHELL__;
    if (!shell || typeof shell.invoke !== 'function') {
      throw new Error('the page bridge is not available in this frame');
    }
    return shell;
  }

  const commands = {
    help: {
      usage: 'help',
      summary: 'lists the commands',
      run() {
        return Object.keys(commands)
          .sort()
          .map((name) => commands[name].usage.padEnd(36) + commands[name].summary)
          .join('\n');
      },
    },
    notify: {
      usage: 'notify <title> [--body <text>]',
      summary: 'shows a desktop notification',
      run(args) {
        if (args.positional.length !== 1) {
          throw new Error('usage: ' + this.usage);
        }
        const id = 'cli-' + Date.now().toString(36);
        const body = typeof args.named.body === 'string' ? args.named.body : '';
        return bridge().invoke('send_notification', {
          params: {id, title: args.positional[0], body, icon: ''},
        });
      },
    },
    badge: {
      usage: 'badge <count>',
      summary: 'sets the unread count on the launcher',
      run(args) {
        const text = args.positional[0];
        const count = Number(text);
        if (args.positional.length !== 1 || !/^[0-9]+$/.test(text) || !Number.isSafeInteger(count)) {
          throw new Error('usage: ' + this.usage);
        }
        if (count === 0) {
          return bridge().invoke('clear_dock_badge', {});
        }
        return bridge().invoke('set_dock_badge', {count: Math.min(count, 99999)});
      },
    },
    fullscreen: {
      usage: 'fullscreen [on|off]',
      summary: 'shows or toggles the fullscreen state of this window',
      async run(args) {
        const win = bridge().currentWindow();
        const wanted = args.positional[0];
        if (wanted === undefined) {
          return win.isFullscreen();
        }
        if (wanted !== 'on' && wanted !== 'off') {
          throw new Error('usage: ' + this.usage);
        }
        await win.setFullscreen(wanted === 'on');
        return wanted === 'on';
      },
    },
  };

  // Runs one command line and resolves with its result; a bad line rejects with a readable
  // message instead of calling anything.
  async function run(line) {
    const words = split(String(line));
    if (words.length === 0) {
      return commands.help.run();
    }
    const command = commands[words[0]];
    if (!Object.prototype.hasOwnProperty.call(commands, words[0]) || !command) {
      throw new Error('unknown command "' + words[0] + '", try "help"');
    }
    return command.run(parse(words.slice(1)));
  }

  Object.defineProperty(window, 'ombrelCli', {
    value: Object.freeze({run, split}),
    configurable: false,
    enumerable: false,
    writable: false,
  });
})();
