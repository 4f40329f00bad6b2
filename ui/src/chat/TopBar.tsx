// The bar above the thread: sidebar toggle, conversation title, agent-mode controls, theme switch and the
// open conversation's menu.
import { useRef } from 'react';
import { folderName } from '../agent/workFolder';
import { MenuButton, type MenuItem } from '../theme/MenuButton';
import { ModelPicker } from '../models/ModelPicker';
import type { Models } from '../models/useModels';
import { Icon, IconButton } from '../theme/icons';
import { frenchSpacing } from '../theme/typography';
import type { AgentSettings } from './useAgentSettings';

/** The line under the composer that says what agent mode does with the folder. */
export function agentModeLine(folder: string, auto: boolean): string {
  return frenchSpacing(
    auto
      ? `Mode agent : ZUMLI lit, écrit et lance des commandes dans « ${folder} » ; seules les actions risquées demandent votre accord.`
      : `Mode agent : ZUMLI lit, écrit et lance des commandes dans « ${folder} » ; chaque écriture et chaque commande demande votre accord.`,
  );
}

export function TopBar({
  title,
  agent,
  dark,
  sidebarOpen,
  onToggleSidebar,
  onToggleTheme,
  models,
  menu,
}: {
  title: string;
  agent: AgentSettings;
  dark: boolean;
  sidebarOpen: boolean;
  onToggleSidebar: () => void;
  onToggleTheme: () => void;
  models: Models;
  /** The open conversation's actions; none for a new conversation. */
  menu: MenuItem[] | null;
}) {
  const { workFolder, auto } = agent;
  const folderChip = useRef<HTMLButtonElement>(null);
  return (
    <header className="topbar">
      <IconButton label="Barre latérale" icon="sidebar" expanded={sidebarOpen} onClick={onToggleSidebar} />
      <h1 className="top-title" title={title} dir="auto">
        {title}
      </h1>
      <div className="top-actions">
        <ModelPicker models={models} />
        <div
          className={workFolder === null ? 'agent-group' : 'agent-group on'}
          role="group"
          aria-label={workFolder === null ? 'Mode agent désactivé' : 'Mode agent'}
        >
          {workFolder !== null && (
            <span className="agent-label" aria-hidden="true">
              Mode agent ·
            </span>
          )}
          <button
            ref={folderChip}
            type="button"
            className={workFolder === null ? 'chip ws' : 'chip ws on'}
            title={workFolder ?? 'Choisir un dossier de travail pour activer le mode agent'}
            aria-label={
              workFolder === null
                ? undefined
                : frenchSpacing(`Dossier de travail : ${folderName(workFolder)}`)
            }
            onClick={() => void agent.pickWorkFolder()}
          >
            <Icon name="folder" small />
            <span className="chip-text">
              {workFolder === null ? 'Dossier de travail' : folderName(workFolder)}
            </span>
          </button>
          {workFolder !== null && (
            <>
              <span className="agent-sep" aria-hidden="true">
                ·
              </span>
              <button
                type="button"
                className="chip ws"
                title={frenchSpacing(
                  auto
                    ? 'Auto : seules les actions risquées demandent votre accord'
                    : 'Validation : chaque écriture et commande demande votre accord',
                )}
                onClick={agent.toggleAuto}
              >
                {auto ? 'Auto' : 'Validation'}
              </button>
              <IconButton
                label="Désactiver le mode agent"
                icon="x"
                onClick={() => {
                  agent.clearWorkFolder();
                  // The button goes away with agent mode: focus stays on the control that turns it on again.
                  folderChip.current?.focus();
                }}
              />
            </>
          )}
        </div>
        <IconButton label="Changer de thème" icon={dark ? 'sun' : 'moon'} onClick={onToggleTheme} />
        {menu !== null && <MenuButton label="Plus d'actions" items={menu} />}
      </div>
    </header>
  );
}
