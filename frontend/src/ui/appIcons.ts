// Application icons for clipboard entries: the first icon the back end finds among a
// list of application ids, asked one after the other and handed to `take` as it comes,
// stopping once the entry no longer wants it.
export interface IconSource {
  appIcon(bundleId: string): Promise<string | null>;
}

export async function firstIcon(source: IconSource, ids: readonly string[], wanted: () => boolean, take: (icon: string) => void): Promise<void> {
  for (const id of ids) {
    const found = await source.appIcon(id);
    if (!wanted()) return;
    if (found) return take(found);
  }
}
