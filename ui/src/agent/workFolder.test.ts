import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../bridge/fakeBridge';
import {
  chooseWorkFolder,
  folderName,
  storedAutoMode,
  storedWorkFolder,
  storeAutoMode,
  storeWorkFolder,
} from './workFolder';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
  localStorage.clear();
});
afterEach(() => bridge.uninstall());

describe('work folder', () => {
  it('gives the chosen folder back for the caller to check, and keeps the stored one', async () => {
    storeWorkFolder('/home/ada/ancien');
    bridge.reply('plugin:dialog|open', null);
    await expect(chooseWorkFolder()).resolves.toBeNull();
    expect(storedWorkFolder()).toBe('/home/ada/ancien');

    bridge.reply('plugin:dialog|open', '/home/ada/nouveau');
    await expect(chooseWorkFolder()).resolves.toBe('/home/ada/nouveau');
    expect(localStorage.getItem('kolta.root')).toBe('/home/ada/ancien');
    expect(bridge.calls[0].args).toEqual({
      options: { directory: true, multiple: false, title: 'Choisir le dossier de travail de ZUMLI AI' },
    });

    storeWorkFolder(null);
    expect(localStorage.getItem('kolta.root')).toBeNull();
  });

  it('reads Auto mode only from "1"', () => {
    expect(storedAutoMode()).toBe(false);
    storeAutoMode(true);
    expect([localStorage.getItem('kolta.auto'), storedAutoMode()]).toEqual(['1', true]);
    storeAutoMode(false);
    expect([localStorage.getItem('kolta.auto'), storedAutoMode()]).toEqual(['0', false]);
    localStorage.setItem('kolta.auto', 'true');
    expect(storedAutoMode()).toBe(false);
  });

  it.each([
    ['/home/ada/projet', 'projet'],
    ['/home/ada/projet/', 'projet'],
    ['C:\\Users\\ada\\site', 'site'],
    ['/', '/'],
  ])('names %j as %j', (path, name) => {
    expect(folderName(path)).toBe(name);
  });
});
