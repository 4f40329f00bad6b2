import { describe, expect, it } from 'vitest';
import {
  acquireThumbnail,
  dataUrlBlob,
  heldThumbnails,
  releaseThumbnail,
  thumbnailSize,
  TILE_HEIGHT,
} from './thumbnails';

describe('thumbnails', () => {
  it('reads the bytes and type of a base64 data URL, and nothing else', async () => {
    const blob = dataUrlBlob(`data:image/jpeg;base64,${btoa('\xff\xd8\xff\x00abc')}`);
    expect(blob?.type).toBe('image/jpeg');
    expect([...new Uint8Array(await blob!.arrayBuffer())]).toEqual([0xff, 0xd8, 0xff, 0x00, 97, 98, 99]);
    expect(dataUrlBlob('data:image/jpeg,plain')).toBeNull();
    expect(dataUrlBlob('data:image/jpeg;base64,@@@')).toBeNull();
    expect(dataUrlBlob('https://exemple.org/a.jpg')).toBeNull();
  });

  it.each([
    // width, height, density → copy
    [1280, 960, 1, 213, TILE_HEIGHT],
    [1280, 960, 2, 427, TILE_HEIGHT * 2],
    [1280, 960, 3, 427, TILE_HEIGHT * 2],
    [4000, 500, 1, 1280, TILE_HEIGHT],
    [100, 80, 2, 100, 80],
  ])('scales %i × %i at density %i to %i × %i', (width, height, density, w, h) => {
    expect(thumbnailSize(width, height, density)).toEqual({ width: w, height: h });
  });

  it('shares one copy per picture among its tiles and lets it go with the last one', async () => {
    const before = heldThumbnails();
    const picture = `data:image/jpeg;base64,${btoa('pas une image')}`;
    const first = acquireThumbnail(picture);
    const second = acquireThumbnail(picture);
    expect(heldThumbnails()).toBe(before + 1);
    // This test environment decodes no pictures: no copy, and the tile shows the picture itself.
    expect(await first).toBeNull();
    expect(await second).toBeNull();
    releaseThumbnail(picture);
    expect(heldThumbnails()).toBe(before + 1);
    releaseThumbnail(picture);
    expect(heldThumbnails()).toBe(before);
    releaseThumbnail(picture);
    expect(heldThumbnails()).toBe(before);
  });
});
